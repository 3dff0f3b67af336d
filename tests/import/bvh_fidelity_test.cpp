// The imported capture against the BVH file's own numbers: the test parses
// the hierarchy and the frames itself and places every joint as the format
// defines it (OFFSET, then the channels in their listed order, angles in
// degrees); the runtime's bones, read back from the folder dravik-import
// wrote, must stand there within 1e-4 of the figure's height at every frame
// looked at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "import/bvh_reference.h"
#include "import/import_run.h"
#include "import/imported_folder.h"
#include "support/temp_dir.h"

namespace {

using namespace bvh_reference;

class BvhFidelity : public ::testing::TestWithParam<const char*> {};

TEST_P(BvhFidelity, TheRuntimeBonesStandWhereTheFramesPutTheJoints) {
    const std::string input = std::string(DRAVIK_TEST_DATA_DIR) + "/bvh/" + GetParam();
    Bvh bvh;
    ASSERT_TRUE(parseBvh(input, bvh));
    ASSERT_GT(bvh.frames.size(), 100u);

    TempDir temp;
    const std::string out = temp.file("out");
    ImportedFolder folder;
    ASSERT_TRUE(importAndLoad(input, out, folder));
    std::string error;
    ASSERT_EQ(folder.clipNames().size(), 1u);
    const double height = 1.8;
    // Joints come parents first in file order: joint j is bone j + 1 (names
    // may repeat, so they only check it where they are unique).
    std::map<std::string, int> seen;
    for (const BvhJoint& j : bvh.joints) ++seen[j.name];
    for (size_t j = 0; j < bvh.joints.size(); ++j) {
        if (seen[bvh.joints[j].name] != 1) continue;
        ASSERT_EQ(folder.boneOf(bvh.joints[j].name), static_cast<int>(j + 1)) << bvh.joints[j].name;
    }
    // The frames are keys already: no more key times than frames (a span
    // that turns nearly half a turn gets one key in its middle).
    {
        std::ifstream in(out + "/import.txt");
        std::string line, sampling;
        size_t keyTimes = 0;
        while (std::getline(in, line)) {
            const size_t at = line.find(" source keys, ");
            if (line.rfind("clip '", 0) == 0 && at != std::string::npos)
                keyTimes = std::stoul(line.substr(at + std::string(" source keys, ").size()));
            if (line.rfind("  sampling: ", 0) == 0) sampling = line;
        }
        ASSERT_GT(keyTimes, 1u);
        if (sampling.find("half a turn") == std::string::npos)
            EXPECT_LE(keyTimes, bvh.frames.size()) << sampling;
        else
            EXPECT_LT(keyTimes, 2 * bvh.frames.size()) << sampling;
    }
    const size_t last = bvh.frames.size() - 1;
    for (size_t frame : {size_t{0}, size_t{1}, size_t{57}, last / 5, last / 2, last * 3 / 4, last - 1, last}) {
        ImportedFolder::Frame pose;
        ASSERT_TRUE(folder.sample(folder.clipNames()[0], static_cast<double>(frame) * bvh.frameTime, pose, error))
            << error;
        const auto expected = jointPositions(bvh, frame);
        for (size_t j = 0; j < bvh.joints.size(); ++j)
            EXPECT_LT(distance(pose.boneOrigins[j + 1], folder.toOurs(expected[j])), 1e-4 * height)
                << bvh.joints[j].name << " at frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Captures, BvhFidelity, ::testing::Values("cmu_01_01.bvh", "cmu_12_01_walk.bvh", "cmu_131_03.bvh"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
