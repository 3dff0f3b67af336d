/*
 * Checks how an animation registry stores loaded files under names and hands them out again. The
 * tests write small encoded animations to a temporary folder, load them through the fixture, which
 * also captures what the load prints, and then look the names up. A file's duration serves as its
 * fingerprint: 400 or 900 in the stored animation tells which file, or which version of it, was
 * read. Pointers from earlier lookups are compared after later loads, since entries must neither
 * move nor be replaced.
 */
#include "animation/animation_registry.h"

#include <gtest/gtest.h>

#include <string>

#include "offline/anim_writer.h"
#include "support/capture_stdout.h"
#include "support/temp_dir.h"

namespace {

// A one-bone animation whose duration tells the files apart.
std::string animBytes(float duration) {
    AnimFile file;
    AnimBoneRecord root;
    root.name = "root";
    root.keys = {{0.0f, 0.0f, 0.0f, 0.0f}, {duration, 0.5f, 0.0f, 0.0f}};
    file.bones.push_back(root);
    // The loaded duration comes from the last translation key, so this line sets it; the rotation
    // key at the same time alone would leave it 0.
    file.translationKeys = {{0.0f, 0.0f, 0.0f, 0.0f}, {duration, 1.0f, 0.0f, 0.0f}};
    return encodeAnim(file);
}

class AnimationRegistryTest : public ::testing::Test {
protected:
    // Loads name from path; returns the result and what it printed.
    bool load(const std::string& name, const std::string& path, std::string& printed) {
        bool result = false;
        // printed is overwritten on each call, so a test that reuses the string sees the output of
        // its latest load only.
        printed = captureStdout([&] { result = registry.loadAnimation(name, path); });
        return result;
    }

    TempDir dir;
    AnimationRegistry registry;
};

TEST_F(AnimationRegistryTest, LoadsAndFindsByName) {
    const std::string path = dir.write("walk.anim", animBytes(400.0f));
    std::string printed;
    EXPECT_TRUE(load(path, path, printed));
    EXPECT_EQ(printed, "");
    const Animation* anim = registry.findAnimation(path);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->duration, 400.0f);
    EXPECT_EQ(anim->sourcePath, path);
    EXPECT_EQ(registry.findAnimation("run.anim"), nullptr);
}

TEST_F(AnimationRegistryTest, TheSameNameAndPathReadsOnceAndPrintsNothing) {
    const std::string path = dir.write("a", animBytes(400.0f));
    std::string printed;
    ASSERT_TRUE(load("a", path, printed));
    const Animation* first = registry.findAnimation("a");
    // A changed file is not read again.
    dir.write("a", animBytes(900.0f));
    EXPECT_TRUE(load("a", path, printed));
    EXPECT_EQ(printed, "");
    // The same pointer and the old duration, 400 and not 900, together show that the second load
    // neither replaced the entry nor read into it.
    EXPECT_EQ(registry.findAnimation("a"), first);
    EXPECT_EQ(first->duration, 400.0f);
}

TEST_F(AnimationRegistryTest, ANameTakenByAnotherFileIsRefused) {
    const std::string a = dir.write("a", animBytes(400.0f));
    const std::string b = dir.write("b", animBytes(900.0f));
    std::string printed;
    ASSERT_TRUE(load("a", a, printed));
    const Animation* stored = registry.findAnimation("a");
    EXPECT_FALSE(load("a", b, printed));
    EXPECT_EQ(printed, "A different animation is already loaded under the name " + b + "\n");
    EXPECT_EQ(registry.findAnimation("a"), stored);
    EXPECT_EQ(stored->duration, 400.0f);
    EXPECT_EQ(stored->sourcePath, a);
}

TEST_F(AnimationRegistryTest, AFailedLoadLeavesNoEntryAndIsTriedAgain) {
    const std::string missing = dir.file("x");
    const std::string notAnim = dir.write("y", "SKEL and more bytes");
    // The first 30 bytes are the 9-byte header and the 21-byte bone name, so the file ends where
    // the key count should begin.
    const std::string cut = dir.write("z", animBytes(400.0f).substr(0, 30));
    for (const std::string& path : {missing, notAnim, cut}) {
        std::string printed;
        EXPECT_FALSE(load(path, path, printed)) << path;
        EXPECT_EQ(printed, "Error loading anim\n") << path;
        EXPECT_EQ(registry.findAnimation(path), nullptr) << path;
    }
    // Puts a real file at the path that was missing, so the next load succeeds only if the earlier
    // failure was not remembered.
    dir.write("x", animBytes(250.0f));
    std::string printed;
    EXPECT_TRUE(load(missing, missing, printed));
    EXPECT_EQ(printed, "");
    ASSERT_NE(registry.findAnimation(missing), nullptr);
    EXPECT_EQ(registry.findAnimation(missing)->duration, 250.0f);
}

TEST_F(AnimationRegistryTest, NamesAreCaseSensitive) {
    const std::string lower = dir.write("walk", animBytes(400.0f));
    const std::string upper = dir.write("Walk", animBytes(900.0f));
    std::string printed;
    ASSERT_TRUE(load("walk", lower, printed));
    ASSERT_TRUE(load("Walk", upper, printed));
    EXPECT_EQ(printed, "");
    EXPECT_EQ(registry.findAnimation("walk")->duration, 400.0f);
    EXPECT_EQ(registry.findAnimation("Walk")->duration, 900.0f);
    EXPECT_EQ(registry.findAnimation("WALK"), nullptr);
}

TEST_F(AnimationRegistryTest, OneFileUnderTwoNamesGivesTwoIndependentCopies) {
    const std::string path = dir.write("walk", animBytes(400.0f));
    std::string printed;
    ASSERT_TRUE(load("first", path, printed));
    ASSERT_TRUE(load("second", path, printed));
    const Animation* first = registry.findAnimation("first");
    const Animation* second = registry.findAnimation("second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    AnimationCursor firstCursor, secondCursor;
    // The keys lie at 0 and 400: time 350 is still in the span that starts at key 0, and 400
    // reaches key 1. Moving this cursor must not show in the one used with the second copy.
    first->sample(350.0f, firstCursor);
    EXPECT_EQ(firstCursor.bones[0].key, 0u);
    first->sample(400.0f, firstCursor);
    EXPECT_EQ(firstCursor.bones[0].key, 1u);
    second->sample(0.0f, secondCursor);
    EXPECT_EQ(secondCursor.bones[0].key, 0u);
    EXPECT_EQ(secondCursor.bones[0].time, 0.0f);
}

TEST_F(AnimationRegistryTest, StoredAnimationsStayPutAsOthersArrive) {
    const std::string path = dir.write("walk", animBytes(400.0f));
    std::string printed;
    ASSERT_TRUE(load("m", path, printed));
    const Animation* stored = registry.findAnimation("m");
    for (int i = 0; i < 50; ++i) {
        // The number keeps names apart after the letters repeat, as in "a0" and "a26", and means
        // that none equals "m".
        const std::string name = std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i);
        ASSERT_TRUE(load(name, path, printed));
        EXPECT_FALSE(load(name + "-missing", dir.file("missing"), printed));
    }
    EXPECT_EQ(registry.findAnimation("m"), stored);
    EXPECT_EQ(stored->duration, 400.0f);
}

}  // namespace
