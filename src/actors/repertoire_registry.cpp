/*
 * Reads a repertoire the first time its ID is requested and answers later requests from the map;
 * the free functions forward to the process-wide registry.
 */
#include "actors/repertoire_registry.h"

#include <cstdio>
#include <utility>
#include "core/process_order.h"

bool RepertoireRegistry::loadRepertoire(const std::string& id, const std::string& fileName) {
    const auto found = repertoires.find(id);
    if (found != repertoires.end()) {
        if (found->second.fileName == fileName) return true;
        std::printf("Tried to load different repetoires under the same ID\n");
        return false;
    }
    // Read into a local and moved into the map only after load succeeds, so findRepertoire cannot
    // return a failed one and a later call with the same id tries the file again.
    Repertoire loaded;
    if (!loaded.load(fileName)) return false;
    repertoires.emplace(id, std::move(loaded));
    return true;
}

Repertoire* RepertoireRegistry::findRepertoire(const std::string& id) {
    const auto found = repertoires.find(id);
    return found == repertoires.end() ? nullptr : &found->second;
}

bool loadRepertoire(const std::string& id, const std::string& fileName) {
    return repertoireRegistry.loadRepertoire(id, fileName);
}

Repertoire* findRepertoire(const std::string& id) { return repertoireRegistry.findRepertoire(id); }

// The process-wide one; see core/process_order.h.
RepertoireRegistry repertoireRegistry DRAVIK_PROCESS_OBJECT(DRAVIK_ORDER_REPERTOIRE_REGISTRY);
