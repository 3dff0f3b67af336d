// The hand-held morph weight: its steps from 0 to 1 on one target, the move
// to the next target after 1 and back to the first after the last, and a
// skin without targets or with fewer than the held one.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/morph_inspection.h"

namespace {

struct Held {
    uint32_t target;
    float weight;
};

TEST(MorphInspection, PressesStepEachTargetFromZeroToOneInTurn) {
    MorphInspection inspection;
    EXPECT_FALSE(inspection.held());
    const std::vector<Held> expected = {{0, 0.0f},  {0, 0.25f}, {0, 0.5f},  {0, 0.75f}, {0, 1.0f}, {1, 0.0f},
                                        {1, 0.25f}, {1, 0.5f},  {1, 0.75f}, {1, 1.0f},  {0, 0.0f}, {0, 0.25f}};
    for (size_t press = 0; press < expected.size(); ++press) {
        inspection.press(2);
        ASSERT_TRUE(inspection.held());
        EXPECT_EQ(inspection.target(), expected[press].target) << "press " << press + 1;
        EXPECT_EQ(inspection.weight(), expected[press].weight) << "press " << press + 1;
    }
    inspection.release();
    EXPECT_FALSE(inspection.held());
    inspection.press(2);
    EXPECT_EQ(inspection.target(), 0u) << "a release starts over at the first target";
    EXPECT_EQ(inspection.weight(), 0.0f);
}

TEST(MorphInspection, NoTargetsHoldNothingAndFewerStartOver) {
    MorphInspection inspection;
    inspection.press(0);
    EXPECT_FALSE(inspection.held());
    for (int i = 0; i < 6; ++i) inspection.press(3);
    ASSERT_EQ(inspection.target(), 1u);
    inspection.press(1);
    EXPECT_EQ(inspection.target(), 0u) << "a held target the skin does not have";
    EXPECT_EQ(inspection.weight(), 0.0f);
    inspection.press(1);
    inspection.press(1);
    inspection.press(1);
    inspection.press(1);
    EXPECT_EQ(inspection.weight(), 1.0f);
    inspection.press(1);
    EXPECT_EQ(inspection.target(), 0u) << "one target wraps to itself";
    EXPECT_EQ(inspection.weight(), 0.0f);
}

}  // namespace
