/*
 * Checks the registry that keeps loaded skeletons by name and hands out numbered instances of
 * them. The fixture writes two valid files to a temporary folder. The tests then follow the order
 * that the registry needs: load a skeleton under a name, create an instance, and find or destroy
 * it by name and id together. Failed calls must leave the id counter, the skeletons and the
 * instances as they were. The final test goes through the free functions, which share one registry
 * for the whole process.
 */
#include "skeleton/skeleton_registry.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "skel_fixtures.h"
#include "skeleton/skeleton.h"
#include "skeleton/skin_deformer.h"
#include "support/capture_stdout.h"
#include "support/temp_dir.h"

namespace {

class SkeletonRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        figurePath = dir.write("figure.skel", encodeSkel(smallFigure()));
        SkelFile other = smallFigure();
        other.bones.resize(2);
        // With only bones 0 and 1 left, an influence naming bone 2 or 3 would make the loader
        // refuse the file, so 2 becomes 0 and 3 becomes 1.
        for (auto& v : other.vertices)
            for (auto& b : v.bones) b = b % 2;
        otherPath = dir.write("other.skel", encodeSkel(other));
    }
    TempDir dir;
    std::string figurePath, otherPath;
    SkeletonRegistry registry;
};

TEST_F(SkeletonRegistryTest, IdsCountAcrossSkeletonsAndAreNeverReused) {
    ASSERT_TRUE(registry.loadSkeleton("figure", figurePath));
    ASSERT_TRUE(registry.loadSkeleton("other", otherPath));
    // The failed call must not use up an id: the next one still gets 0.
    EXPECT_EQ(-1, registry.createInstance("nobody"));
    EXPECT_EQ(0, registry.createInstance("figure"));
    EXPECT_EQ(1, registry.createInstance("other"));
    registry.destroyInstance("figure", 0);
    EXPECT_EQ(nullptr, registry.findInstance("figure", 0));
    EXPECT_EQ(2, registry.createInstance("figure"));

    SkinDeformer* mesh = registry.findInstance("figure", 2);
    ASSERT_NE(nullptr, mesh);
    EXPECT_EQ(registry.findSkeleton("figure"), mesh->skeleton);
    EXPECT_EQ(4u, mesh->boneCount());
    // An id made from another skeleton, an unknown name, an unknown id.
    EXPECT_EQ(nullptr, registry.findInstance("figure", 1));
    EXPECT_EQ(nullptr, registry.findInstance("nobody", 2));
    EXPECT_EQ(nullptr, registry.findInstance("figure", 7));
    // Both calls pair a name with an id that is not its own, so neither may destroy anything.
    registry.destroyInstance("other", 2);
    registry.destroyInstance("nobody", 1);
    EXPECT_NE(nullptr, registry.findInstance("figure", 2));
    EXPECT_NE(nullptr, registry.findInstance("other", 1));
}

TEST_F(SkeletonRegistryTest, MissingFileRegistersNothing) {
    std::string printed = captureStdout([&] { EXPECT_FALSE(registry.loadSkeleton("ghost", dir.file("ghost.skel"))); });
    EXPECT_EQ("", printed);
    EXPECT_EQ(nullptr, registry.findSkeleton("ghost"));
    EXPECT_EQ(-1, registry.createInstance("ghost"));
    // The id counter did not move, and a later load under the name works.
    ASSERT_TRUE(registry.loadSkeleton("ghost", figurePath));
    EXPECT_EQ(0, registry.createInstance("ghost"));
}

TEST_F(SkeletonRegistryTest, SameNameAndFileIsReadOnce) {
    ASSERT_TRUE(registry.loadSkeleton("figure", figurePath));
    Skeleton* first = registry.findSkeleton("figure");
    // With the file gone, the second load can succeed only without reading it again. The unchanged
    // pointer matters because instances point at their skeleton.
    ASSERT_EQ(0, std::remove(figurePath.c_str()));
    EXPECT_TRUE(registry.loadSkeleton("figure", figurePath));
    EXPECT_EQ(first, registry.findSkeleton("figure"));
}

TEST_F(SkeletonRegistryTest, SameNameWithAnotherFileIsRefused) {
    ASSERT_TRUE(registry.loadSkeleton("figure", figurePath));
    bool loaded = true;
    const std::string printed = captureStdout([&] { loaded = registry.loadSkeleton("figure", otherPath); });
    EXPECT_FALSE(loaded);
    EXPECT_EQ("Attempted to load different skeleton files with the same name figure\n", printed);
    // Four bones show that the first file is still in place, since the other has two.
    EXPECT_EQ(4u, registry.findSkeleton("figure")->boneCount);
}

TEST_F(SkeletonRegistryTest, FreeFunctionsUseTheProcessRegistry) {
    ASSERT_TRUE(loadSkeleton(figurePath, figurePath));
    const int id = createInstance(figurePath);
    // The counter belongs to the process, so tests run earlier may have moved it and the exact id
    // is not known.
    ASSERT_GE(id, 0);
    SkinDeformer* mesh = findInstance(figurePath, id);
    ASSERT_NE(nullptr, mesh);
    EXPECT_EQ(skeletonRegistry.findInstance(figurePath, id), mesh);
    destroyInstance(figurePath, id);
    EXPECT_EQ(nullptr, skeletonRegistry.findInstance(figurePath, id));
}

}  // namespace
