// The assimp child's side of the importer: what it may take, and what it
// hands back. The child answers "1" and the character it read
// (character_bytes.h), or "0" and the one line of its refusal; the importer
// takes that answer in as untrusted bytes, and says in one line how a child
// that gave none ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "import/character.h"
#include "import/child_sandbox.h"

// What the child may take beyond what it shares with the importer (256 MiB
// and 32 times the file, 2 GiB at most), and its deadline (a minute, and four
// seconds more for every MiB), for a file of fileBytes; its answer may be as
// long as its memory.
ChildLimits assimpChildLimits(size_t fileBytes, bool verbose);

std::string assimpChildAnswer(bool read, const ImportCharacter& character, const std::string& reason);

// The answer taken in: false with its refusal in reason (one line), or with
// a reason saying it does not read; true with the character it holds in
// character, whose format is kept.
bool takeAssimpChildAnswer(const std::string& answer, ImportCharacter& character, std::string& reason);

// The refusal, in one line, of a child that ended without an answer.
std::string assimpChildFailure(const ChildOutcome& outcome, const ChildLimits& limits);
