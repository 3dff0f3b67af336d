// The hand-held morph weight: its steps from 0 to 1 on one target, the move
// to the next target after 1 and back to the first after the last, and a
// skin without targets or with fewer than the held one.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/morph_weight_key.h"

namespace {

struct Held {
    uint32_t target;
    float weight;
};

TEST(MorphWeightKey, PressesStepEachTargetFromZeroToOneInTurn) {
    MorphWeightKey weightKey;
    EXPECT_FALSE(weightKey.held());
    const std::vector<Held> expected = {{0, 0.0f},  {0, 0.25f}, {0, 0.5f},  {0, 0.75f}, {0, 1.0f}, {1, 0.0f},
                                        {1, 0.25f}, {1, 0.5f},  {1, 0.75f}, {1, 1.0f},  {0, 0.0f}, {0, 0.25f}};
    for (size_t press = 0; press < expected.size(); ++press) {
        weightKey.press(2);
        ASSERT_TRUE(weightKey.held());
        EXPECT_EQ(weightKey.target(), expected[press].target) << "press " << press + 1;
        EXPECT_EQ(weightKey.weight(), expected[press].weight) << "press " << press + 1;
    }
    weightKey.release();
    EXPECT_FALSE(weightKey.held());
    weightKey.press(2);
    EXPECT_EQ(weightKey.target(), 0u) << "a release starts over at the first target";
    EXPECT_EQ(weightKey.weight(), 0.0f);
}

TEST(MorphWeightKey, NoTargetsHoldNothingAndFewerStartOver) {
    MorphWeightKey weightKey;
    weightKey.press(0);
    EXPECT_FALSE(weightKey.held());
    for (int i = 0; i < 6; ++i) weightKey.press(3);
    ASSERT_EQ(weightKey.target(), 1u);
    weightKey.press(1);
    EXPECT_EQ(weightKey.target(), 0u) << "a held target the skin does not have";
    EXPECT_EQ(weightKey.weight(), 0.0f);
    weightKey.press(1);
    weightKey.press(1);
    weightKey.press(1);
    weightKey.press(1);
    EXPECT_EQ(weightKey.weight(), 1.0f);
    weightKey.press(1);
    EXPECT_EQ(weightKey.target(), 0u) << "one target wraps to itself";
    EXPECT_EQ(weightKey.weight(), 0.0f);
}

}  // namespace
