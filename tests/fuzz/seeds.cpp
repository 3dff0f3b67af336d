// Writes the seed corpora of the fuzz targets: small files of our writers,
// and, given the baked content folder, its animations, XML and width file
// (the baked skeleton and images are too large to be good seeds).
//
//   dravik-fuzz-seeds tests/fuzz/corpus build/content
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "packed_folder.h"

namespace {

// Set once by main from its first argument, before the first put. main never calls
// fuzz::initialise, which would change the working directory, so a relative path here stays
// relative to where the program was started.
std::string root;

// Writes one seed to root/target/name, making the target's folder on first use. The result of
// mkdir is ignored because later seeds for the same target find the folder already there. mkdir
// makes a single level, so root has to exist first.
void put(const std::string& target, const std::string& name, const std::string& bytes) {
    const std::string folder = root + "/" + target;
    mkdir(folder.c_str(), 0755);
    fuzz::writeFile(folder + "/" + name, bytes);
}

// Replaces out with the whole file, so a buffer reused between calls keeps nothing from the
// previous one. When the file does not open, it returns false and leaves out as it was.
bool slurp(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    out = bytes.str();
    return true;
}

// A complete character folder under the names its actor file and repertoire refer to. The skeleton
// and the three animations all have 3 bones, so they fit each other. main replaces entries by
// position (1 is the skeleton, 8 the width file), so a change of order here must be carried over
// there.
std::vector<fuzz::PackedFile> smallFolder() {
    return {{"dravik.xml", fuzz::PackedFile::Regular, fuzz::smallActorFile()},
            {"fighter.skel", fuzz::PackedFile::Regular, fuzz::smallSkel(3)},
            {"fighter.rep.xml", fuzz::PackedFile::Regular, fuzz::smallRepertoire()},
            {"idle.anim", fuzz::PackedFile::Regular, fuzz::smallAnim(3, 400.0f, 0.0f)},
            {"step_amateur.anim", fuzz::PackedFile::Regular, fuzz::smallAnim(3, 600.0f, 0.2f)},
            {"step_energetic.anim", fuzz::PackedFile::Regular, fuzz::smallAnim(3, 300.0f, -0.3f)},
            {"skin.bmp", fuzz::PackedFile::Regular, fuzz::smallBmp(4, 4)},
            {"Tahoma.bmp", fuzz::PackedFile::Regular, fuzz::smallBmp(16, 16)},
            {"tahoma.dat", fuzz::PackedFile::Regular, fuzz::smallWidths()}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder> [baked content folder]\n", argv[0]);
        return 2;
    }
    root = argv[1];
    mkdir(root.c_str(), 0755);

    put("skel", "one_bone.skel", fuzz::smallSkel(1));
    put("skel", "three_bones.skel", fuzz::smallSkel(3));
    put("skel", "chain_of_nine.skel", fuzz::smallSkel(9));
    put("anim", "three_bones.anim", fuzz::smallAnim(3, 400.0f, 0.5f));
    put("anim", "one_bone.anim", fuzz::smallAnim(1, 100.0f, -1.0f));
    put("skel", "scaled_three_bones.skel", fuzz::smallScaledSkel(3));
    put("anim", "tracked_three_bones.anim", fuzz::smallTrackedAnim(3, 400.0f));
    put("skel", "morphed_three_bones.skel", fuzz::smallMorphSkel(3));
    put("anim", "weighted_three_bones.anim", fuzz::smallWeightedAnim(3, 400.0f));
    put("actor", "small.xml", fuzz::smallActorFile());
    // Written by hand to put the skin first and the skeleton last.
    put("actor", "reordered.xml",
        "<actor><skin name=\"skin.bmp\"/><repetoire name=\"fighter.rep.xml\"/>"
        "<skeleton name=\"fighter.skel\"/></actor>");
    put("repertoire", "small.rep.xml", fuzz::smallRepertoire());
    put("font", "widths.dat", fuzz::smallWidths());
    put("font", "widths_and_text.dat", fuzz::smallWidths() + "Dravik 1 step_forward 42.5");
    put("content", "small_folder", fuzz::packFolder(smallFolder()));

    // The same folder with a pipe in place of the skeleton and a folder in place of the width
    // file. Both keep their names, so the references to them still lead there.
    std::vector<fuzz::PackedFile> blocked = smallFolder();
    blocked[1] = {"fighter.skel", fuzz::PackedFile::Pipe, ""};
    blocked[8] = {"tahoma.dat", fuzz::PackedFile::Folder, ""};
    put("content", "pipe_and_folder", fuzz::packFolder(blocked));

    // Baked files are optional one by one: a file that does not open is passed over and the exit
    // status stays 0. The "baked_" prefix keeps these seeds apart from the small ones in the same
    // target folder.
    if (argc > 2) {
        const std::string baked = argv[2];
        std::vector<fuzz::PackedFile> folder = smallFolder();
        std::string bytes;
        for (const char* anim : {"idle.anim", "step_amateur.anim", "step_energetic.anim"})
            if (slurp(baked + "/" + anim, bytes)) put("anim", std::string("baked_") + anim, bytes);
        if (slurp(baked + "/dravik.xml", bytes)) put("actor", "baked_dravik.xml", bytes);
        if (slurp(baked + "/fighter.rep.xml", bytes)) put("repertoire", "baked_fighter.rep.xml", bytes);
        if (slurp(baked + "/tahoma.dat", bytes)) put("font", "baked_tahoma.dat", bytes);
    }
    return 0;
}
