#include "app/camera_framing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "math/matrix4.h"
#include "render/camera.h"
#include "support/capture_stdout.h"

namespace {

// The frame loop's perspective: 45 degrees vertically, 4:3.
const float kTanHalfHeight = std::tan(22.5f * 3.14159265f / 180.0f);
const float kTanHalfWidth = kTanHalfHeight * 4.0f / 3.0f;

struct Reach {
    float x = 0.0f, y = 0.0f;  // largest |NDC| of the box's corners
    float nearestDepth = 1e30f;
};

// Places a real Camera as the World does and projects the box's corners
// through its view and the frame loop's perspective.
Reach reachOf(const SceneBounds& box, const CameraFraming& framing, float yaw, float pitch) {
    std::unique_ptr<Camera> camera;
    captureStdout([&] { camera = std::make_unique<Camera>(); });
    camera->target = framing.target;
    camera->setDistance(framing.distance);
    camera->setAngles(yaw, pitch);
    camera->updatePlacement();
    Matrix4 view;
    camera->inverseWorldMatrix(view);
    Reach reach;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p((corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                     (corner & 4) ? box.max.z : box.min.z);
        const Vec3 eye = transformPoint(view, p);
        const float depth = -eye.z;
        reach.nearestDepth = std::min(reach.nearestDepth, depth);
        reach.x = std::max(reach.x, std::fabs(eye.x) / (depth * kTanHalfWidth));
        reach.y = std::max(reach.y, std::fabs(eye.y) / (depth * kTanHalfHeight));
    }
    return reach;
}

SceneBounds box(const Vec3& a, const Vec3& b) {
    SceneBounds bounds;
    bounds.add(a);
    bounds.add(b);
    return bounds;
}

// Whatever the box and the angles, every corner ends inside the view, and
// the one that reaches farthest reaches the fill fraction of the half-width
// or the half-height: the box is neither cut nor lost in the distance.
TEST(CameraFraming, EveryCornerFitsAndTheFarthestReachesTheFill) {
    struct Case {
        const char* what;
        SceneBounds bounds;
        float yaw, pitch;
    };
    const Case cases[] = {
        {"the demo's two fighters", box(Vec3(-0.6f, 0, -2.5f), Vec3(0.6f, 1.8f, 2.5f)), 0.0f, 0.0f},
        {"a long tube along z", box(Vec3(-0.2f, 0, -12), Vec3(0.2f, 0.4f, 12)), 0.0f, 0.0f},
        {"a long tube seen end on", box(Vec3(-0.2f, 0, -12), Vec3(0.2f, 0.4f, 12)), 1.5707963f, 0.0f},
        {"a tall pole", box(Vec3(-0.1f, 0, -0.1f), Vec3(0.1f, 40, 0.1f)), 0.3f, 0.2f},
        {"two small boxes", box(Vec3(-0.05f, 0, -2.05f), Vec3(0.05f, 0.1f, 2.05f)), 0.0f, 0.0f},
        {"from above", box(Vec3(-3, 0, -2), Vec3(3, 1, 2)), 2.0f, 1.570795f},
        {"orbited", box(Vec3(-1, -1, -3), Vec3(4, 2, 1)), -0.7f, 0.6f},
        {"offset far from the origin", box(Vec3(100, 5, -50), Vec3(101, 7, -49)), 0.0f, 0.4f},
    };
    for (const Case& c : cases) {
        const CameraFraming framing = frameBounds(c.bounds, c.yaw, c.pitch);
        EXPECT_TRUE(framing.usable()) << c.what;
        EXPECT_NEAR(framing.target.x, 0.5f * (c.bounds.min.x + c.bounds.max.x), 1e-5f) << c.what;
        EXPECT_NEAR(framing.target.y, 0.5f * (c.bounds.min.y + c.bounds.max.y), 1e-5f) << c.what;
        EXPECT_NEAR(framing.target.z, 0.5f * (c.bounds.min.z + c.bounds.max.z), 1e-5f) << c.what;
        const Reach reach = reachOf(c.bounds, framing, c.yaw, c.pitch);
        EXPECT_LE(reach.x, kFrameFill + 1e-3f) << c.what;
        EXPECT_LE(reach.y, kFrameFill + 1e-3f) << c.what;
        EXPECT_NEAR(std::max(reach.x, reach.y), kFrameFill, 2e-3f) << c.what;
        EXPECT_GE(reach.nearestDepth, 0.2f - 1e-4f) << c.what;
    }
}

// A box of no size (one point) is framed from just past the near plane.
TEST(CameraFraming, APointIsSeenFromJustPastTheNearPlane) {
    const CameraFraming framing = frameBounds(box(Vec3(1, 2, 3), Vec3(1, 2, 3)), 0.4f, 0.3f);
    EXPECT_FLOAT_EQ(framing.distance, 0.2f);
    EXPECT_EQ(framing.target.x, 1.0f);
    EXPECT_EQ(framing.target.y, 2.0f);
    EXPECT_EQ(framing.target.z, 3.0f);
}

// Skins that span most of the float range overflow the centre or the
// distance; such a framing says it is not to be used.
TEST(CameraFraming, OverflowIsNotUsable) {
    // The centre overflows.
    EXPECT_FALSE(frameBounds(box(Vec3(3e38f, 0, 0), Vec3(3.4e38f, 1, 1)), 0.0f, 0.0f).usable());
    // The distance that shows it sideways overflows.
    EXPECT_FALSE(frameBounds(box(Vec3(0, 0, -3e38f), Vec3(1, 1, 3e38f)), 0.0f, 0.0f).usable());
    EXPECT_TRUE(frameBounds(box(Vec3(1e30f, 0, 0), Vec3(1e30f + 1e24f, 1, 1)), 0.0f, 0.0f).usable());
}

TEST(SceneBounds, GrowsToHoldEveryPointAdded) {
    SceneBounds bounds;
    EXPECT_TRUE(bounds.empty);
    bounds.add(Vec3(1, -2, 3));
    EXPECT_FALSE(bounds.empty);
    bounds.add(Vec3(-4, 5, 0));
    bounds.add(Vec3(0, 0, 9));
    EXPECT_EQ(bounds.min.x, -4.0f);
    EXPECT_EQ(bounds.min.y, -2.0f);
    EXPECT_EQ(bounds.min.z, 0.0f);
    EXPECT_EQ(bounds.max.x, 1.0f);
    EXPECT_EQ(bounds.max.y, 5.0f);
    EXPECT_EQ(bounds.max.z, 9.0f);
}

}  // namespace
