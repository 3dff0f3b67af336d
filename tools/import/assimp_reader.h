// The FBX and COLLADA front end: reads a character through assimp into the
// neutral character (character.h), the source as the source means it.
//
// What assimp hands over is made to mean what the file means:
// - one joint per joint: the extra nodes assimp makes for FBX pivots and
//   pre/post rotations are folded into the joint they belong to, their
//   channels resampled into the joint's own;
// - units and axes are reported, never applied: the FBX unit scale and axis
//   settings, the COLLADA <unit> and <up_axis> (which assimp puts on the
//   scene root, and which are taken back out of it here);
// - every mesh skinned to the skeleton, in one mesh space (the scene's world
//   in its rest pose), with every influence as stored; a vertex with no
//   weight follows its mesh node's joint, and a skinned mesh whose node hangs
//   from no joint brings that node in as a joint nothing moves;
// - COLLADA animation clips, which assimp 5.2 merges into one, cut apart
//   again; COLLADA skins and sources checked before assimp reads them (it
//   reads past its arrays, or stops the process, on some bad indices);
// - texture coordinates with v = 0 at the image's top row;
// - the file is read once, in a child process (child_sandbox.h), which hands
//   the character back as bytes (character_bytes.h): assimp 5.2 can crash on
//   a bad file (an FBX can make it free memory twice), and then the read is
//   refused instead.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "import/character.h"
#include "import/collada_document.h"
#include "import/collada_text.h"

// "FBX" or "COLLADA" when dravik-import's sniffing (format_sniff.h) of the
// file's first bytes and its name says it is one, else "".
const char* assimpFormatOf(const unsigned char* bytes, size_t size, const std::string& path = "");

// Reads the FBX or COLLADA file at path. False, with reason set to one short
// line that does not name the file, when the file is not a regular readable
// FBX or COLLADA file, when assimp refuses it, or when what it holds is out
// of range, not finite or too large; `character` is then unspecified.
// assimp's own log goes to standard error only with options.verbose.
bool readAssimpCharacter(const std::string& path, const ImportReadOptions& options, ImportCharacter& character,
                         std::string& reason);

// As readAssimpCharacter, with the pivot nodes kept by assimp and folded here
// (true) or folded by assimp itself (false, what readAssimpCharacter does).
// Both must describe the same motion; the tests hold them to it.
bool readAssimpCharacterWithPivotNodes(const std::string& path, const ImportReadOptions& options, bool keepPivotNodes,
                                       ImportCharacter& character, std::string& reason);

// What is checked of a COLLADA file before assimp reads it: the text made
// readable (collada), parsed under the XML limits, its sources, skins and
// polygon lists held to what they claim, its animation clips found. False
// with one line in reason when the file is refused.
bool checkColladaText(const unsigned char* bytes, size_t size, ColladaText& collada, std::vector<ColladaClip>& clips,
                      std::string& reason);
