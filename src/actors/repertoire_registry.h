// RepertoireRegistry: the repertoires loaded so far, keyed by ID. Actors that
// name the same repertoire share the one stored object; entries are never
// removed, so a pointer from findRepertoire stays valid to the end.
#pragma once

#include <map>
#include <string>

#include "actors/repertoire.h"

class RepertoireRegistry {
public:
    // Makes sure id stands for the repertoire read from fileName. An id that
    // is already registered is not read again: true when it was loaded from
    // the same fileName, otherwise "Tried to load different repetoires under
    // the same ID\n" and false. A failed load registers nothing.
    bool loadRepertoire(const std::string& id, const std::string& fileName);
    // The registered repertoire, or null.
    Repertoire* findRepertoire(const std::string& id);

private:
    std::map<std::string, Repertoire> repertoires;
};

// The process-wide registry; its place in the order of construction is in
// core/process_order.h.
extern RepertoireRegistry repertoireRegistry;

// The operations on the process-wide registry.
bool loadRepertoire(const std::string& id, const std::string& fileName);
Repertoire* findRepertoire(const std::string& id);
