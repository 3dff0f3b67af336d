/*
 * Checks how a repertoire is flattened into a list of clips and how that list is stepped through
 * by index. Both tests start from the same two actions, and the indices expected while stepping
 * rest on the sorted order the first test pins down: a.anim is 0, b.anim 1 and c.anim 2.
 */
#include "actors/clip_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Built in memory: "walk" names b.anim and a.anim, "idle" names c.anim and,
// again, a.anim.
Repertoire twoActions() {
    Repertoire repertoire;
    Action walk("walk");
    walk.addAnimation("b.anim", {{"energetic", 1.0f}});
    walk.addAnimation("a.anim", {{"amateur", 1.0f}});
    Action idle("idle");
    idle.addAnimation("c.anim", {});
    idle.addAnimation("a.anim", {});
    // walk goes in before idle, yet a.anim must report idle, so the order of adding plays no part.
    repertoire.actions["walk"] = walk;
    repertoire.actions["idle"] = idle;
    return repertoire;
}

TEST(RepertoireClips, EveryAnimationOnceByNameWithTheFirstActionByName) {
    const std::vector<Clip> clips = repertoireClips(twoActions());
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0].animation, "a.anim");
    EXPECT_EQ(clips[0].action, "idle") << "named by both: the first action by name";
    EXPECT_EQ(clips[1].animation, "b.anim");
    EXPECT_EQ(clips[1].action, "walk");
    EXPECT_EQ(clips[2].animation, "c.anim");
    EXPECT_EQ(clips[2].action, "idle");

    EXPECT_TRUE(repertoireClips(Repertoire()).empty());
}

TEST(NeighbourClip, StepsByNameAndWrapsRoundBothEnds) {
    const std::vector<Clip> clips = repertoireClips(twoActions());
    struct Case {
        const char* current;
        int direction;
        std::size_t expected;
    };
    // From a name that is not listed, a step forward lands on the first clip and a step back on
    // the last.
    const Case cases[] = {
        {"a.anim", 1, 1}, {"b.anim", 1, 2}, {"c.anim", 1, 0},    // forward, wrapping to the first
        {"a.anim", -1, 2}, {"b.anim", -1, 0}, {"c.anim", -1, 1},  // back, wrapping to the last
        {"", 1, 0}, {"", -1, 2}, {"gone.anim", 1, 0},            // not listed
    };
    for (const Case& c : cases)
        EXPECT_EQ(neighbourClip(clips, c.current, c.direction), c.expected) << c.current << " " << c.direction;

    // A single clip is its own neighbour in both directions.
    const std::vector<Clip> one = {{"only.anim", "idle"}};
    EXPECT_EQ(neighbourClip(one, "only.anim", 1), 0u);
    EXPECT_EQ(neighbourClip(one, "only.anim", -1), 0u);
}

}  // namespace
