// Reads a BVH motion capture file into the neutral character: a skeleton and
// one clip, no skin (the conversion makes a mannequin for it).
//
// The file: HIERARCHY with ROOT, JOINT and End Site blocks, each with an
// OFFSET and (but End Sites) CHANNELS, any order of X/Y/Z position and
// rotation in degrees; then MOTION with "Frames:", "Frame Time:" and one row
// of numbers per frame, one number per channel in the hierarchy's order.
//
// Joints: every ROOT and JOINT, and every End Site as a joint named
// "<parent>_end" (it gives the last bone its length and the figure its
// height); rest = OFFSET, identity rotation. The clip is named after the
// file's stem: per joint with rotation channels one Linear rotation channel,
// a key per frame, the Euler angles composed in the file's channel order;
// per joint with position channels one Linear translation channel (its
// channels replace the OFFSET's components). Up axis: Z when the rest pose is
// taller along Z than along Y (the conversion's --up may say otherwise).
#pragma once

#include <string>

#include "import/character.h"

// False with one short line in reason (without the file name) when the file
// is not BVH, is damaged, or claims more than the reader accepts.
bool readBvhCharacter(const std::string& path, const ImportReadOptions& options, ImportCharacter& character,
                      std::string& reason);
