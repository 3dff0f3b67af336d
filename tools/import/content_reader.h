// A content folder the viewer runs (the demo's baked content, or an earlier
// import) read back as a neutral character: its skeleton and skin through
// the runtime's own skeleton loader, its skin texture, and every animation
// its repertoire names through the runtime's animation loader, sampled at
// its keys. What the folder's files hold is ours already: +Y up, facing +Z,
// in the folder's units.
//
// A bone's local transform is T(position) · Euler(rotation) · S(bind scale)
// and a key turns it on from there (bind rotation · key rotation); bone 0
// carries the root's height, and the root's planar travel and heading place
// the whole figure: they become bone 0's own translation and rotation.
#pragma once

#include <string>

#include "import/character.h"

// True when path is a folder holding "dravik.xml".
bool isContentFolder(const std::string& path);

// False with one line of reason when the actor file, the skeleton, the skin
// texture or an animation does not read, or the folder holds more than
// the limits allow.
bool readContentFolder(const std::string& dir, const ImportReadOptions& options, ImportCharacter& character,
                       std::string& reason);
