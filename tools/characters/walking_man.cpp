/*
 * Reads the walking man's two files whole into strings, skeleton before walk, stopping at the
 * first that fails.
 */
#include "characters/walking_man.h"

#include "core/file_bytes.h"

namespace {

bool readWhole(const std::string& path, std::string& bytes, std::string& reason) {
    FileBytes file;
    // An empty file counts as unreadable, so success means at least one byte.
    if (!readFileBytes(path, file) || file.size == 0) {
        reason = "cannot read " + path + " (the build imports the walking man there)";
        return false;
    }
    bytes.assign(reinterpret_cast<const char*>(file.data.get()), file.size);
    return true;
}

}  // namespace

std::string walkingManFile(const char* name) { return std::string(DRAVIK_WALKING_MAN_DIR) + "/" + name; }

bool readWalkingMan(std::string& skeleton, std::string& walk, std::string& reason) {
    // If the walk fails, skeleton already holds its file's bytes.
    return readWhole(walkingManFile(kWalkingManSkeletonFile), skeleton, reason) &&
           readWhole(walkingManFile(kWalkingManWalkFile), walk, reason);
}
