// The neutral character (character.h) as bytes, to hand it from the process
// that read a file to the one that converts it: every field of every record
// except `format`, which the receiver knows, numbers bit for bit (doubles and
// floats as their IEEE bytes), so that the character read back is the one
// written.
//
// Layout, little-endian and packed: "DCH1", then sourceToYUp (16 f64),
// metresPerUnit (f64), then each list as a u32 count and its records -
// joints, vertices, triangles, materials, images, clips, morph targets,
// notes, warnings. A string is a u32 length and its bytes. Nothing may follow.
//
// The bytes are untrusted: the reader checks every count against the bytes
// left before it allocates, holds every list to the conversion's sizes
// (import_limits.h) and every index to the list it names, and refuses, with
// one line, bytes that are short, too long or out of range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "import/character.h"

std::string characterToBytes(const ImportCharacter& character);

// Reads what characterToBytes wrote into character (its format left alone).
// False, with one line in reason, when the bytes are not such a character;
// character is then unspecified.
bool characterFromBytes(const uint8_t* bytes, size_t size, ImportCharacter& character, std::string& reason);
