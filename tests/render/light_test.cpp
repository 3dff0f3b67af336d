/*
 * Checks how lights share OpenGL's fixed set of light slots. Enabling an unbound light claims the
 * lowest slot that GL reports as disabled and sends its colours and position there, while enabling
 * a bound one sends just the position again. Disabling or destroying a bound light frees its slot
 * for the next one. The tests read the state back from GL, and often plant values directly in a
 * slot so that an unwanted write shows up.
 */
#include "render/light.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "support/gl_context.h"

namespace {

using Rgba = std::array<float, 4>;

// Starts from -1 so that a query that writes nothing cannot pass for a real colour. For
// GL_POSITION the result is in eye coordinates, as GL transforms a position when it is set.
Rgba lightValue(int slot, GLenum what) {
    Rgba v{-1, -1, -1, -1};
    glGetLightfv(GL_LIGHT0 + slot, what, v.data());
    return v;
}

// Writes to the slot directly, without any Light knowing of it.
void setLightValue(int slot, GLenum what, Rgba v) { glLightfv(GL_LIGHT0 + slot, what, v.data()); }

void expectRgba(const Rgba& actual, const Rgba& expected, const char* what) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6f) << what << " component " << i;
}

bool slotEnabled(int slot) { return glIsEnabled(GL_LIGHT0 + slot) == GL_TRUE; }

// Differs from GL's initial light colours, and its components are exact in binary, so an
// overwritten slot is easy to tell.
const Rgba kSentinel{0.125f, 0.25f, 0.375f, 0.5f};

class LightTest : public GlTest {
protected:
    // The base set-up comes first because the matrix calls need a current context. With an
    // identity model-view matrix, positions read back as they were given.
    void SetUp() override {
        GlTest::SetUp();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
};

TEST_F(LightTest, TwoLightsInAFreshContextTakeSlotsZeroAndOne) {
    Light first, second;
    first.setPosition(1, 2, 3);
    ASSERT_TRUE(first.setEnabled(true));
    // The first light has already enabled slot 0, so the search moves on to slot 1.
    ASSERT_TRUE(second.setEnabled(true));
    EXPECT_TRUE(first.bound);
    EXPECT_EQ(first.lightIndex, 0);
    EXPECT_TRUE(second.bound);
    EXPECT_EQ(second.lightIndex, 1);
    EXPECT_TRUE(slotEnabled(0));
    EXPECT_TRUE(slotEnabled(1));
    EXPECT_FALSE(slotEnabled(2));

    // Binding sends every colour and a positional (w = 1) position.
    expectRgba(lightValue(0, GL_DIFFUSE), {1, 1, 1, 1}, "diffuse");
    expectRgba(lightValue(0, GL_AMBIENT), {0, 0, 0, 1}, "ambient");
    expectRgba(lightValue(0, GL_SPECULAR), {0, 0, 0, 1}, "specular");
    expectRgba(lightValue(0, GL_POSITION), {1, 2, 3, 1}, "position");
}

TEST_F(LightTest, ASlotEnabledBySomeoneElseIsSkipped) {
    // No Light owns this slot, so it can be passed over only on the strength of GL's own enabled
    // flag.
    glEnable(GL_LIGHT0);
    Light light;
    ASSERT_TRUE(light.setEnabled(true));
    EXPECT_EQ(light.lightIndex, 1);
    EXPECT_TRUE(slotEnabled(1));
}

TEST_F(LightTest, AmbientSetBeforeBindingIsOnlyStoredUntilTheBind) {
    setLightValue(0, GL_AMBIENT, kSentinel);
    Light light;
    light.setAmbient(0.5f, 0.6f, 0.7f);
    expectRgba(lightValue(0, GL_AMBIENT), kSentinel, "unbound: nothing sent");
    EXPECT_FALSE(slotEnabled(0));

    ASSERT_TRUE(light.setEnabled(true));
    expectRgba(lightValue(0, GL_AMBIENT), {0.5f, 0.6f, 0.7f, 1}, "sent on binding, alpha kept");
}

TEST_F(LightTest, AmbientSetWhileBoundIsSentAtOnce) {
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    Light light;
    ASSERT_TRUE(light.setEnabled(true));
    // A slot other than 0 shows that setAmbient writes to the light's own index and not to
    // GL_LIGHT0.
    ASSERT_EQ(light.lightIndex, 2);
    light.setAmbient(0.2f, 0.3f, 0.4f);
    expectRgba(lightValue(2, GL_AMBIENT), {0.2f, 0.3f, 0.4f, 1}, "ambient of its own slot");
    expectRgba(lightValue(0, GL_AMBIENT), {0, 0, 0, 1}, "other slots untouched");
}

// Enabling again re-sends only the position, under the current model-view
// matrix (the world does this every frame after loading the camera view).
TEST_F(LightTest, EnablingABoundLightKeepsItsSlotAndResendsOnlyThePosition) {
    Light light;
    light.setPosition(1, 0, 0);
    ASSERT_TRUE(light.setEnabled(true));
    // Overwrites the colours behind the light's back. If enabling sent them again, the sentinel
    // would be gone.
    setLightValue(0, GL_AMBIENT, kSentinel);
    setLightValue(0, GL_DIFFUSE, kSentinel);

    light.setPosition(0, 5, 0);
    expectRgba(lightValue(0, GL_POSITION), {1, 0, 0, 1}, "setPosition alone sends nothing");
    // GL applies the current matrix when the position is sent, so (0, 5, 0) moved by 10 along x is
    // stored as (10, 5, 0).
    glTranslatef(10, 0, 0);
    ASSERT_TRUE(light.setEnabled(true));
    EXPECT_EQ(light.lightIndex, 0);
    EXPECT_FALSE(slotEnabled(1));
    expectRgba(lightValue(0, GL_POSITION), {10, 5, 0, 1}, "position in eye coordinates");
    expectRgba(lightValue(0, GL_AMBIENT), kSentinel, "ambient not re-sent");
    expectRgba(lightValue(0, GL_DIFFUSE), kSentinel, "diffuse not re-sent");
}

TEST_F(LightTest, AFreedSlotIsClaimedByTheNextLight) {
    Light a, b, c;
    ASSERT_TRUE(a.setEnabled(true));
    ASSERT_TRUE(b.setEnabled(true));
    ASSERT_TRUE(a.setEnabled(false));
    EXPECT_FALSE(a.bound);
    EXPECT_FALSE(slotEnabled(0));
    EXPECT_TRUE(slotEnabled(1));

    // Slot 0 was freed while b still holds slot 1, so c gets 0. When a comes back, 0 and 1 are
    // both taken and it gets 2, not its old slot.
    ASSERT_TRUE(c.setEnabled(true));
    EXPECT_EQ(c.lightIndex, 0);
    ASSERT_TRUE(a.setEnabled(true));
    EXPECT_EQ(a.lightIndex, 2) << "the first light takes the next free slot";
}

TEST_F(LightTest, WithAllEightSlotsTakenBindingFails) {
    // Takes GL_LIGHT0 to GL_LIGHT7 directly, leaving the search nothing to find.
    for (int i = 0; i < 8; ++i) glEnable(GL_LIGHT0 + i);
    setLightValue(0, GL_AMBIENT, kSentinel);
    Light light;
    light.setAmbient(0.9f, 0.9f, 0.9f);
    EXPECT_FALSE(light.setEnabled(true));
    EXPECT_FALSE(light.bound);
    expectRgba(lightValue(0, GL_AMBIENT), kSentinel, "nothing sent");
    EXPECT_TRUE(light.setEnabled(false)) << "switching off a light that never bound reports success";
}

// A light that never bound holds no slot: switching it off leaves slot 0,
// which another light may own, alone.
TEST_F(LightTest, SwitchingOffANeverBoundLightDoesNothing) {
    glEnable(GL_LIGHT0);
    // The matrix is the identity here, so the position is stored unchanged and can be compared as
    // is.
    setLightValue(0, GL_POSITION, {4, 5, 6, 1});
    {
        Light unbound;
        unbound.setPosition(-1, -1, -1);
        EXPECT_TRUE(unbound.setEnabled(false));
        EXPECT_FALSE(unbound.bound);
    }  // and neither does destroying it
    EXPECT_TRUE(slotEnabled(0));
    expectRgba(lightValue(0, GL_POSITION), {4, 5, 6, 1}, "position of slot 0 untouched");
}

TEST_F(LightTest, DestructionReleasesTheSlot) {
    {
        Light light;
        ASSERT_TRUE(light.setEnabled(true));
        ASSERT_TRUE(slotEnabled(0));
    }
    EXPECT_FALSE(slotEnabled(0));
}

// The marker: a small double pyramid, unlit, in the light's colour when
// bound and grey when not; lighting is restored as found.
TEST_F(LightTest, MarkerIsDrawnUnlitInTheLightsColourAndRestoresLighting) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glScalef(4, 4, 4);  // the pyramid then spans half the view each way

    Light light;
    // Runs with lighting on and then off, because draw must put back whichever state it found. The
    // light is unbound in both passes, hence the grey.
    for (bool lighting : {true, false}) {
        if (lighting) glEnable(GL_LIGHTING);
        else glDisable(GL_LIGHTING);
        glClear(GL_COLOR_BUFFER_BIT);
        light.draw();
        EXPECT_EQ(glIsEnabled(GL_LIGHTING), lighting ? GL_TRUE : GL_FALSE);
        // Row 346 is 38 pixels from the centre row 384, about a tenth of the half height, so it
        // lies well inside the scaled pyramid.
        const auto grey = readPixel(512, 346);  // just above the centre
        EXPECT_NEAR(grey[0], 128, 1);
        EXPECT_NEAR(grey[1], 128, 1);
        EXPECT_NEAR(grey[2], 128, 1);
    }
    // Once bound, the marker takes the light's own colour, which is white by default.
    ASSERT_TRUE(light.setEnabled(true));
    glEnable(GL_LIGHTING);
    glClear(GL_COLOR_BUFFER_BIT);
    light.draw();
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    const auto white = readPixel(512, 346);
    EXPECT_EQ(white[0], 255);
    EXPECT_EQ(white[1], 255);
    EXPECT_EQ(white[2], 255);
    EXPECT_EQ(readPixel(100, 100)[0], 0) << "outside the pyramid";
}

}  // namespace
