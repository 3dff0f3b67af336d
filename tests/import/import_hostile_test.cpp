// dravik-import against the files that once crashed it, read past their
// buffers, grew it to gigabytes or made it print more than one line: each is
// refused with status 1 and one line naming the file, an earlier import in
// the destination left as it was; the two costly captures are imported.
// Every run goes through /usr/bin/time, whose peak memory must stay under
// 500 MB (the sanitizers' shadow memory aside), and whose figures the test
// prints, so that running it against another build measures that build:
//
//     DRAVIK_BUILD_DIR=build-rel build/tests/import_tests --gtest_filter='ImportHostileFiles.*'
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "import/gltf_test_model.h"
#include "import/import_run.h"
#include "support/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#define DRAVIK_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRAVIK_SHADOW_MEMORY 1
#endif
#endif

namespace {

using gltf_test::replaceOnce;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string repeated(const std::string& piece, int times) {
    std::string s;
    s.reserve(piece.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

std::string dataFile(const std::string& name) { return slurp(std::string(DRAVIK_TEST_DATA_DIR) + "/" + name); }

// The Khronos RiggedSimple sample with `from` (which must be there) changed to `to`.
std::string riggedSimple(const std::string& from, const std::string& to) {
    std::string text = dataFile("collada/RiggedSimple.dae");
    replaceOnce(text, from, to);
    return text;
}

// The tiny glTF rig, changed one way, as the text tinygltf writes for it.
std::string tinyRigText(const TempDir& temp, const std::function<void(tinygltf::Model&)>& change) {
    tinygltf::Model m = gltf_test::tinyRig();
    change(m);
    return slurp(gltf_test::writeModel(m, temp.file("rig.gltf")));
}

// A capture of `joints` joints - one chain, or limbs of 25 below the hips -
// and `frames` frames of whole degrees drawn at random between -90 and 90:
// no two frames alike, so the clips keep most of their keys.
std::string randomCapture(int joints, int frames, bool chain) {
    std::string text = "HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 6 Xposition Yposition Zposition Zrotation "
                       "Xrotation Yrotation\n";
    int open = 1;
    for (int j = 1; j < joints; ++j) {
        if (!chain && j % 25 == 1 && j > 1) {
            text += "End Site\n{\nOFFSET 0 1 0\n}\n" + repeated("}\n", open - 1);
            open = 1;
        }
        text += "JOINT J" + std::to_string(j) + "\n{\nOFFSET 0 2 0\nCHANNELS 3 Zrotation Xrotation Yrotation\n";
        ++open;
    }
    text += "End Site\n{\nOFFSET 0 1 0\n}\n" + repeated("}\n", open);
    text += "MOTION\nFrames: " + std::to_string(frames) + "\nFrame Time: 0.033333\n";
    uint32_t state = 20u;
    const int columns = 6 + 3 * (joints - 1);
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < columns; ++c) {
            state = state * 1664525u + 1013904223u;
            text += std::to_string(static_cast<int>(state >> 24) % 181 - 90);
            text += c + 1 < columns ? ' ' : '\n';
        }
    }
    return text;
}

const char* const kBvhChannels = "6 Xposition Yposition Zposition Zrotation Yrotation Xrotation";

// A root with one joint and the motion `motion`.
std::string smallCapture(const std::string& motion) {
    return std::string("HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS ") + kBvhChannels +
           "\nEnd Site\n{\nOFFSET 0 1 0\n}\n}\nMOTION\n" + motion;
}

struct TimedRun {
    int status = -1;
    std::string err;
    double seconds = 0;
    long peakKilobytes = 0;
};

// dravik-import INPUT -o OUTDIR under /usr/bin/time.
TimedRun timedImport(const TempDir& temp, const std::string& input, const std::string& outDir) {
    const std::string err = temp.file("stderr.txt"), time = temp.file("time.txt");
    const int raw = std::system(("/usr/bin/time -f '%e %M' -o " + time + " " + dravikImportPath() + " " + input +
                                 " -o " + outDir + " >/dev/null 2>" + err + " </dev/null")
                                    .c_str());
    TimedRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = slurp(err);
    // time's last line: "Command exited with non-zero status 1" may come first.
    std::istringstream lines(slurp(time));
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty()) last = line;
    std::istringstream(last) >> r.seconds >> r.peakKilobytes;
    return r;
}

void expectWithinMemory(const TimedRun& r) {
    EXPECT_GT(r.peakKilobytes, 0) << "no figures from /usr/bin/time";
#ifndef DRAVIK_SHADOW_MEMORY
    EXPECT_LT(r.peakKilobytes, 500 * 1024);
#endif
}

struct Hostile {
    const char* what;
    const char* file;
    std::function<std::string(const TempDir&)> bytes;
    const char* reason;  // a part of the one line
};

TEST(ImportHostileFiles, EachIsRefusedInOneLineAndTheEarlierImportStays) {
    TempDir temp;
    const std::string outDir = temp.file("out");
    std::filesystem::create_directories(outDir);
    std::ofstream(outDir + "/import.txt") << "earlier\n";
    const std::string collada = "<?xml version=\"1.0\"?><COLLADA version=\"1.4.1\">";
    const Hostile cases[] = {
        {"COLLADA nested 200000 deep behind cut UTF-8", "cut.dae",
         [&](const TempDir&) { return collada + repeated("\xDA<<node>", 200000); }, "not well-formed XML"},
        {"COLLADA nested deep behind character references", "refs.dae",
         [&](const TempDir&) { return collada + repeated("&#<#;<node>", 120000); },
         "nests its XML deeper than 1024 levels"},
        {"a glTF buffer view 40 bytes short of 2^64", "length.gltf",
         [](const TempDir& t) {
             return tinyRigText(t, [](tinygltf::Model& m) {
                 m.bufferViews[gltf_test::kRigPositions].byteOffset = 40;
                 m.bufferViews[gltf_test::kRigPositions].byteLength = ~uint64_t(0) - 39;
                 m.accessors[gltf_test::kRigPositions].count = 4000000;
             });
         },
         "past the end"},
        {"a glTF accessor 4 bytes short of 2^64 into its view", "offset.gltf",
         [](const TempDir& t) {
             std::string text = tinyRigText(
                 t, [](tinygltf::Model& m) { m.accessors[gltf_test::kRigPositions].byteOffset = 12344; });
             replaceOnce(text, "\"byteOffset\":12344", "\"byteOffset\":18446744073709551612");
             return text;
         },
         "past the end"},
        {"a glTF cubic spline with one value per key time", "spline.gltf",
         [](const TempDir& t) {
             return tinyRigText(t,
                                [](tinygltf::Model& m) { m.animations[0].samplers[0].interpolation = "CUBICSPLINE"; });
         },
         "values for 2 key times (a cubic spline needs 6: three per key time)"},
        {"a glTF binary of version 1", "one.glb",
         [](const TempDir&) { return dataFile("gltf/CesiumMan/CesiumMan.glb").replace(4, 1, "\x01"); },
         "glTF binary of version 1, not 2"},
        // One or two bytes changed in a polygon list once grew assimp's
        // reader past 16 GB before it gave up.
        {"a corner count one digit longer", "vcount.dae",
         [](const TempDir&) { return riggedSimple("<vcount>3 3", "<vcount>33 3"); },
         "mesh \"Cylinder-mesh\"'s <polylist>'s indices are not as many as its counts say"},
        {"an index two digits longer", "index.dae",
         [](const TempDir&) { return riggedSimple("<p>1 0 3", "<p>1 0 399"); },
         "<polylist> has an index past the entries of its source"},
        {"an input offset one further", "offset.dae",
         [](const TempDir&) { return riggedSimple("mesh-normals\" offset=\"1\"", "mesh-normals\" offset=\"3\""); },
         "<polylist>'s indices are not as many as its counts say"},
        {"a polygon count one digit longer", "count.dae",
         [](const TempDir&) { return riggedSimple("count=\"188\"", "count=\"1188\""); },
         "<vcount> does not hold one number per polygon"},
        {"a COLLADA id holding a line break", "newline.dae",
         [](const TempDir&) {
             std::string text = riggedSimple("<vcount>3 3", "<vcount>33 3");
             replaceOnce(text, "id=\"Cylinder-mesh\"", "id=\"Cylinder\nmesh\"");
             return text;
         },
         "mesh \"Cylinder\\x0Amesh\"'s <polylist>"},
        {"a BVH frame count of thirty digits", "digits.bvh",
         [](const TempDir&) {
             return smallCapture("Frames: 123456789012345678901234567890\nFrame Time: 0.1\n0 0 0 0 0 0\n");
         },
         "claims 1.23456789012346e+29 frames of 6 numbers"},
        {"a BVH frame time of 3601 s", "hour.bvh",
         [](const TempDir&) { return smallCapture("Frames: 1\nFrame Time: 3601\n0 0 0 0 0 0\n"); },
         "has a frame time of more than an hour"},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input = temp.write(c.file, c.bytes(temp));
        const TimedRun r = timedImport(temp, input, outDir);
        std::cout << "  " << c.what << ": " << r.seconds << " s, " << r.peakKilobytes / 1024 << " MB\n";
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.rfind("dravik-import: " + input + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        expectWithinMemory(r);
        EXPECT_EQ(slurp(outDir + "/import.txt"), "earlier\n");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outDir), {}), 1) << "nothing added to it";
        for (const auto& e : std::filesystem::directory_iterator(temp.path()))
            EXPECT_NE(e.path().filename().string().rfind(".out", 0), 0u) << "left beside it: " << e.path();
        std::filesystem::remove(input);
    }
}

// The two captures that once took 14.6 s and 287 MB, and 56 s and 1.3 GB,
// almost all of it in the clips.
TEST(ImportHostileFiles, CapturesOfManyJointsAndADeepChainAreImported) {
    TempDir temp;
    const struct {
        const char* what;
        int joints, frames;
        bool chain;
    } cases[] = {
        {"250 joints of 200 frames", 250, 200, false},
        {"a chain 256 deep of 2000 frames", 256, 2000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input = temp.write("capture.bvh", randomCapture(c.joints, c.frames, c.chain));
        const std::string outDir = temp.file("out");
        const TimedRun r = timedImport(temp, input, outDir);
        std::cout << "  " << c.what << " (" << std::filesystem::file_size(input) / 1024 << " KB): " << r.seconds
                  << " s, " << r.peakKilobytes / 1024 << " MB\n";
        ASSERT_EQ(r.status, 0) << r.err;
        expectWithinMemory(r);
        ImportedFolder folder;
        std::string error;
        ASSERT_TRUE(folder.load(outDir, error)) << error;
        // Every joint a bone (its end site too), the clip there.
        EXPECT_GE(folder.skeleton().boneCount, static_cast<uint32_t>(c.joints));
        EXPECT_TRUE(folder.hasClip("capture"));
    }
}

}  // namespace
