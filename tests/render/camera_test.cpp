/*
 * Checks an orbiting camera: the setters store distance, yaw and pitch, updatePlacement turns them
 * and the target into a position and an orientation, and applyView loads the result as the
 * model-view matrix. The tests build their cameras through quietCamera or placed and turn the
 * orientation back into view, up and right vectors, which they compare with the direction to the
 * target. The last test takes the same placement through real GL matrices and projects the target
 * to window pixels.
 */
#include "render/camera.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "support/capture_stdout.h"
#include "support/gl_context.h"
#include "support/math_matchers.h"

namespace {

// Upper bound that setAngles puts on the pitch. Tests compare the stored pitch with it exactly, so
// it must be the same float the camera uses.
constexpr float kMaxPitch = 1.570795f;

Matrix4 rotationOf(const Camera& camera) {
    Matrix4 r;
    camera.orientation.toMatrix(r);
    return r;
}
// The camera looks along its own -Z with its own +Y up and +X right.
Vec3 viewDirection(const Camera& camera) { return transformVector(rotationOf(camera), Vec3(0, 0, -1)); }
Vec3 upDirection(const Camera& camera) { return transformVector(rotationOf(camera), Vec3(0, 1, 0)); }
Vec3 rightDirection(const Camera& camera) { return transformVector(rotationOf(camera), Vec3(1, 0, 0)); }

// The constructor prints a line, so the camera is built inside captureStdout to keep that line out
// of the test log. The pointer lives outside the lambda so that the camera survives the capture.
std::unique_ptr<Camera> quietCamera() {
    std::unique_ptr<Camera> camera;
    captureStdout([&] { camera = std::make_unique<Camera>(); });
    return camera;
}

// Runs the setters first and updatePlacement last, because position and orientation change only in
// that final call.
std::unique_ptr<Camera> placed(float distance, float yaw, float pitch, Vec3 target = Vec3()) {
    std::unique_ptr<Camera> camera = quietCamera();
    camera->target = target;
    camera->setDistance(distance);
    camera->setAngles(yaw, pitch);
    camera->updatePlacement();
    return camera;
}

TEST(Camera, ConstructionPrintsItsNodeId) {
    std::unique_ptr<Camera> camera;
    // Read before the construction, which uses up this id and moves the counter on.
    const int32_t expectedId = SceneNode::nextNodeId;
    const std::string printed = captureStdout([&] { camera = std::make_unique<Camera>(); });
    EXPECT_EQ(camera->id, expectedId);
    EXPECT_EQ(printed, "Created new Camera id " + std::to_string(expectedId) + " \n");
    EXPECT_EQ(camera->distance, 5.0f);
    EXPECT_EQ(camera->yaw, 0.0f);
    EXPECT_EQ(camera->pitch, 0.0f);
    EXPECT_VEC3_NEAR(camera->target, Vec3(0, 0, 0), 0.0f);
}

TEST(Camera, SetDistanceKeepsOnlyPositiveValues) {
    auto camera = quietCamera();
    struct Case {
        float given, kept;
    };
    // The cases share one camera and run in order, so a refused value must leave the distance from
    // the case before. 12.5 is stored first, and 0, -3 and -0 then each leave 12.5 until 0.001
    // replaces it.
    const Case cases[] = {{12.5f, 12.5f}, {0.0f, 12.5f}, {-3.0f, 12.5f}, {-0.0f, 12.5f}, {0.001f, 0.001f}};
    for (const Case& c : cases) {
        camera->setDistance(c.given);
        EXPECT_EQ(camera->distance, c.kept) << c.given;
    }
}

TEST(Camera, SetAnglesLimitsThePitchAndKeepsTheYaw) {
    auto camera = quietCamera();
    struct Case {
        float yaw, pitch, storedYaw, storedPitch;
    };
    // Pitch is clamped to the range from 0 to kMaxPitch, so -0.3 becomes 0 and 2.0 becomes
    // kMaxPitch. Yaw is not wrapped: 7.0 is more than a full turn and is stored as given.
    const Case cases[] = {
        {0.5f, -0.3f, 0.5f, 0.0f},      {0.5f, 2.0f, 0.5f, kMaxPitch}, {7.0f, 0.7f, 7.0f, 0.7f},
        {-20.0f, kMaxPitch, -20.0f, kMaxPitch}, {0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        camera->setAngles(c.yaw, c.pitch);
        EXPECT_EQ(camera->yaw, c.storedYaw);
        EXPECT_EQ(camera->pitch, c.storedPitch) << c.pitch;
    }
}

TEST(Camera, SettersStoreOnlyUntilUpdatePlacement) {
    auto camera = placed(10, 0, 0);
    const Vec3 before = camera->position;
    camera->setDistance(20);
    camera->setAngles(1.0f, 1.0f);
    // A tolerance of zero, because the position must not have been recomputed at all.
    EXPECT_VEC3_NEAR(camera->position, before, 0.0f);
    camera->updatePlacement();
    // The height is distance times the sine of the pitch, here 20 * sin(1), about 16.8. With
    // either old value, distance 10 or pitch 0, it could not exceed 10.
    EXPECT_GT(camera->position.y, 10.0f);
}

TEST(Camera, StartPlacementIsOnPlusXLookingAlongMinusXWithYUp) {
    auto camera = placed(10, 0, 0);
    EXPECT_VEC3_NEAR(camera->position, Vec3(10, 0, 0), 1e-6f);
    // 1.570795 stands for a quarter turn, 1.3e-6 short of it.
    EXPECT_VEC3_NEAR(viewDirection(*camera), Vec3(-1, 0, 0), 2e-6f);
    EXPECT_VEC3_NEAR(upDirection(*camera), Vec3(0, 1, 0), 2e-6f);
    EXPECT_VEC3_NEAR(rightDirection(*camera), Vec3(0, 0, -1), 2e-6f);
}

// Wherever it sits, the camera looks at its target and keeps the horizon level.
TEST(Camera, LooksAtTheTargetWithALevelHorizon) {
    struct Case {
        float distance, yaw, pitch;
        Vec3 target, position;
    };
    // The expected position is the target plus distance * (cos pitch * cos yaw, sin pitch, cos
    // pitch * sin yaw). For distance 4, yaw pi and target (1, 2, 3) that is (1 - 4, 2, 3) = (-3,
    // 2, 3).
    const Case cases[] = {
        {10, 0, 0, Vec3(), Vec3(10, 0, 0)},
        {10, 1.5707963f, 0, Vec3(), Vec3(0, 0, 10)},
        {4, 3.1415927f, 0, Vec3(1, 2, 3), Vec3(-3, 2, 3)},
        {2, 0, 0.5235988f, Vec3(), Vec3(1.7320508f, 1, 0)},
        {6, -0.8f, 1.1f, Vec3(0.5f, -1, 2), Vec3()},  // position checked by direction only
        {3, 7.0f, 0.3f, Vec3(), Vec3()},
    };
    for (const Case& c : cases) {
        auto camera = placed(c.distance, c.yaw, c.pitch, c.target);
        Vec3 toTarget;
        // Target minus position, so the vector points from the camera to the target. Its length is
        // the distance, and dividing by that gives a unit vector to set against the view
        // direction.
        toTarget.difference(c.target, camera->position);
        EXPECT_VEC3_NEAR(viewDirection(*camera), scaled(1.0f / c.distance, toTarget), 1e-5f)
            << "yaw " << c.yaw << " pitch " << c.pitch;
        EXPECT_NEAR(rightDirection(*camera).y, 0.0f, 1e-6f) << "the horizon stays level";
        EXPECT_GT(upDirection(*camera).y, 0.0f);
        // An all-zero position means that the case gives none. This works because no case here
        // puts the camera at the origin.
        if (c.position.x != 0 || c.position.y != 0 || c.position.z != 0) {
            EXPECT_VEC3_NEAR(camera->position, c.position, 1e-5f);
        }
    }
}

// The sines and cosines of the angles are taken in double precision and
// rounded to floats; single-precision cosf and sinf miss by one unit in the
// last place for these angles.
TEST(Camera, PlacementRoundsDoublePrecisionSinesAndCosines) {
    const float angles[] = {0.000443632976f, 0.000545915042f, 0.3f, 1.1f};
    for (float a : angles) {
        const float c = static_cast<float>(std::cos(static_cast<double>(a)));
        const float s = static_cast<float>(std::sin(static_cast<double>(a)));
        // With distance 1, the other angle 0 and the target at the origin, the coordinates are the
        // bare cosine and sine, so they can be compared for exact equality.
        auto byPitch = placed(1, 0, a);
        EXPECT_EQ(byPitch->position.x, c) << "pitch " << a;
        EXPECT_EQ(byPitch->position.y, s) << "pitch " << a;
        auto byYaw = placed(1, a, 0);
        EXPECT_EQ(byYaw->position.x, c) << "yaw " << a;
        EXPECT_EQ(byYaw->position.z, s) << "yaw " << a;
    }
}

TEST(Camera, AtThePitchLimitItLooksStraightDownFromAbove) {
    // The pitch of 5.0 is cut to kMaxPitch. The cosine left there is about 1.3e-6, which puts x
    // near 1.3e-5 at distance 10, inside the 1e-4 tolerance.
    auto camera = placed(10, 0, 5.0f);
    EXPECT_EQ(camera->pitch, kMaxPitch);
    EXPECT_VEC3_NEAR(camera->position, Vec3(0, 10, 0), 1e-4f);
    EXPECT_VEC3_NEAR(viewDirection(*camera), Vec3(0, -1, 0), 1e-5f);
    // Built from a rotation, not a look-at: the view stays a proper rotation.
    const Quaternion& q = camera->orientation;
    EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0f, 1e-5f);
    EXPECT_VEC3_NEAR(upDirection(*camera), Vec3(-1, 0, 0), 1e-4f) << "screen up points away from the start side";
}

class CameraGl : public GlTest {};

// After applyView, with the frame's perspective, the target lands in the
// middle of the 1024 by 768 viewport.
TEST_F(CameraGl, TheTargetProjectsToTheViewportCentre) {
    struct Case {
        float distance, yaw, pitch;
        Vec3 target;
    };
    // The last case looks straight down, where a fixed +Y up vector would be nearly parallel to
    // the view direction.
    const Case cases[] = {
        {10, 0, 0, Vec3()}, {15, 0.7f, 0.4f, Vec3()}, {3, -2.0f, 1.2f, Vec3(1, 2, -3)}, {10, 0, kMaxPitch, Vec3()},
    };
    for (const Case& c : cases) {
        auto camera = placed(c.distance, c.yaw, c.pitch, c.target);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The aspect ratio of 4 to 3 matches the 1024 by 768 viewport.
        gluPerspective(45.0, 4.0 / 3.0, 0.1, 1000.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(100, 200, 300);  // applyView replaces whatever is there
        camera->applyView();

        double modelView[16], projection[16];
        GLint viewport[4];
        // GL stores matrices column by column, so elements 2, 6, 10 and 14 form the third row.
        // Applied to the target, that row gives its eye-space z, which is negative in front of the
        // camera.
        glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
        double x = 0, y = 0, z = 0;
        // gluProject returns false when it cannot map the point, and x and y would then mean
        // nothing. The centre is 1024 / 2 = 512 and 768 / 2 = 384.
        ASSERT_TRUE(gluProject(c.target.x, c.target.y, c.target.z, modelView, projection, viewport, &x, &y, &z));
        EXPECT_NEAR(x, 512.0, 1e-2) << "yaw " << c.yaw << " pitch " << c.pitch;
        EXPECT_NEAR(y, 384.0, 1e-2);

        // In eye coordinates the target is straight ahead at the distance.
        EXPECT_NEAR(modelView[14] + modelView[2] * c.target.x + modelView[6] * c.target.y +
                        modelView[10] * c.target.z,
                    -c.distance, 1e-4);
    }
}

}  // namespace
