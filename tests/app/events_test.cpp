/*
 * Checks how keyboard and mouse input turns into the messages an Application receives. One set of
 * tests calls onKeyDown, onMouseMotion and onMouseButton directly under a hand-driven clock; the
 * other pushes SDL events and lets pumpEvents dispatch them. Both make an Inbox the message
 * target, act, and then compare what it took in with what is expected. The drag flags and the last
 * pointer position live in the global dragState, which outlasts a test, so each fixture resets it
 * before setting the target.
 */
#include "app/events.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "app/application.h"
#include "support/manual_clock.h"
#include "support/math_matchers.h"

namespace {

// Keeps whatever the input layer posts; nothing else.
class Inbox : public Application {
public:
    bool init() override { return true; }
    void draw3D() override {}
    void drawOverlay() override {}
    void update() override {}

    // Hands over the messages and empties the inbox, so the next call returns only what was posted
    // in between.
    std::vector<Message> taken() {
        std::vector<Message> out(messages.begin(), messages.end());
        messages.clear();
        return out;
    }
};

// Every event handler call happens one millisecond after the previous one, as
// events do in a running program, so no message is dropped for sharing a
// time stamp.
class InputLayer : public ::testing::Test {
protected:
    void SetUp() override {
        dragState = DragState();
        resetDragState();
        setMessageTarget(&inbox);
    }
    // The inbox dies with the fixture, so the target must not keep pointing at it.
    void TearDown() override { setMessageTarget(nullptr); }

    void key(int32_t symbol, int32_t x = 0, int32_t y = 0) {
        clock.advanceMs(1);
        onKeyDown(symbol, x, y);
    }
    void motion(int32_t x, int32_t y) {
        clock.advanceMs(1);
        onMouseMotion(x, y);
    }
    void button(int32_t which, bool pressed, int32_t x, int32_t y) {
        clock.advanceMs(1);
        onMouseButton(which, pressed ? SDL_PRESSED : SDL_RELEASED, x, y);
    }
    // The vector of the one motion message posted since the last call.
    Vec3 motionVector() {
        const std::vector<Message> messages = inbox.taken();
        EXPECT_EQ(messages.size(), 1u);
        // EXPECT_EQ does not end the function, so this guards the index below; no test expects the
        // vector returned here.
        if (messages.size() != 1) return Vec3(-999, -999, -999);
        EXPECT_EQ(messages[0].type, MSG_MOUSE_MOTION);
        EXPECT_EQ(messages[0].key, 0);
        return messages[0].vector;
    }

    ManualClock clock;
    Inbox inbox;
};

TEST_F(InputLayer, KeyPostsItsSymbolAndThePointerPosition) {
    key('1', 320, 240);
    const std::vector<Message> messages = inbox.taken();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, MSG_KEY);
    EXPECT_EQ(messages[0].key, 49);
    EXPECT_VEC3_NEAR(messages[0].vector, Vec3(320, 240, 0), 0.0f);
}

TEST_F(InputLayer, SymbolsUpTo255PostTheirValue) {
    for (int32_t symbol : {0, int32_t('4'), int32_t('q'), 127, 255}) {
        key(symbol);
        const std::vector<Message> messages = inbox.taken();
        ASSERT_EQ(messages.size(), 1u) << symbol;
        EXPECT_EQ(messages[0].key, symbol);
    }
}

// Modifier and arrow keys would alias the digits through their low byte
// (right Ctrl, 305, would read as '1'), so they post nothing.
TEST_F(InputLayer, SymbolsAbove255PostNothing) {
    // 305 + 256 is 561, whose low byte is 49, again the code of '1'; -1 covers the values below
    // the range.
    for (int32_t symbol : {256, int32_t(SDLK_UP), int32_t(SDLK_RCTRL), int32_t(SDLK_LCTRL), int32_t(SDLK_RALT), int32_t(SDLK_LALT), 305 + 256, -1}) {
        key(symbol, 10, 10);
        EXPECT_TRUE(inbox.taken().empty()) << symbol;
    }
}

TEST_F(InputLayer, MotionWithoutAButtonPostsZeroAndStillTracksThePointer) {
    motion(100, 100);
    EXPECT_VEC3_NEAR(motionVector(), Vec3(0, 0, 0), 0.0f);
    EXPECT_EQ(dragState.lastMouseX, 100);
    EXPECT_EQ(dragState.lastMouseY, 100);
    // A drag that starts later measures from the press, not from the last motion.
    button(SDL_BUTTON_LEFT, true, 150, 120);
    EXPECT_TRUE(inbox.taken().empty()) << "buttons post no messages";
    motion(160, 125);
    // 160 - 150 and 125 - 120; measured from the motion to (100, 100) it would be (60, 25, 0).
    EXPECT_VEC3_NEAR(motionVector(), Vec3(10, 5, 0), 0.0f);
}

// The two drags: the left button orbits by the whole movement, the right
// one zooms by its vertical part alone. Each row presses its button at
// (100, 100), moves the pointer along its path and releases it there.
struct Drag {
    const char* name;
    int32_t button, otherButton;
    // Pointers to members let one test body read leftDrag or rightDrag, whichever the row names.
    bool DragState::*flag;
    bool DragState::*otherFlag;
    Vec3 (*message)(int32_t dx, int32_t dy);  // what a motion by (dx, dy) posts
    std::array<std::array<int32_t, 2>, 2> path;
    std::array<int32_t, 2> afterRelease;  // a motion that then posts zero
};

const Drag kDrags[] = {
    {"Left", SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, &DragState::leftDrag, &DragState::rightDrag,
     [](int32_t dx, int32_t dy) { return Vec3(static_cast<float>(dx), static_cast<float>(dy), 0); },
     {{{130, 80}, {135, 90}}},
     {200, 200}},
    {"Right", SDL_BUTTON_RIGHT, SDL_BUTTON_LEFT, &DragState::rightDrag, &DragState::leftDrag,
     [](int32_t, int32_t dy) { return Vec3(0, 0, static_cast<float>(dy)); },
     {{{130, 150}, {90, 140}}},
     {90, 200}},
};

// GoogleTest finds this through the argument's type and prints the name for a failing parameter
// instead of the struct's bytes.
void PrintTo(const Drag& drag, std::ostream* os) { *os << drag.name << " button"; }

class Drags : public InputLayer, public ::testing::WithParamInterface<Drag> {};

TEST_P(Drags, PostTheirMovementFromOneMotionToTheNextUntilReleased) {
    const Drag& d = GetParam();
    button(d.button, true, 100, 100);
    EXPECT_TRUE(dragState.*d.flag);
    EXPECT_FALSE(dragState.*d.otherFlag);
    std::array<int32_t, 2> from{100, 100};
    for (const auto& to : d.path) {
        motion(to[0], to[1]);
        // Each step counts from the previous point, not from the press. Left: (130, 80) gives (30,
        // -20), then (135, 90) gives (5, 10). Right: y goes 100, 150, 140, so z is 50 and then
        // -10.
        EXPECT_VEC3_NEAR(motionVector(), d.message(to[0] - from[0], to[1] - from[1]), 0.0f);
        from = to;
    }
    button(d.button, false, from[0], from[1]);
    EXPECT_FALSE(dragState.*d.flag);
    // If the release had been missed, this would post (65, 110, 0) for Left and (0, 0, 60) for
    // Right.
    motion(d.afterRelease[0], d.afterRelease[1]);
    EXPECT_VEC3_NEAR(motionVector(), Vec3(0, 0, 0), 0.0f);
}

TEST_P(Drags, TheOtherButtonDuringTheDragChangesNothing) {
    const Drag& d = GetParam();
    button(d.button, true, 100, 100);
    button(d.otherButton, true, 110, 110);
    EXPECT_TRUE(dragState.*d.flag);
    EXPECT_FALSE(dragState.*d.otherFlag);
    EXPECT_EQ(dragState.lastMouseX, 100) << "the refused press must not move the drag's origin";
    motion(120, 130);
    // Had the second press moved the origin to (110, 110), Left would post (10, 20, 0) instead of
    // (20, 30, 0).
    EXPECT_VEC3_NEAR(motionVector(), d.message(20, 30), 0.0f);
    button(d.otherButton, false, 120, 130);
    EXPECT_TRUE(dragState.*d.flag);
    motion(125, 140);
    EXPECT_VEC3_NEAR(motionVector(), d.message(5, 10), 0.0f);
}

// The last part of each test name comes from Drag::name, which therefore has to be unique and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Buttons, Drags, ::testing::ValuesIn(kDrags),
                         [](const ::testing::TestParamInfo<Drag>& info) { return std::string(info.param.name); });

TEST_F(InputLayer, MiddleButtonAndWheelAreIgnored) {
    for (int32_t other : {SDL_BUTTON_MIDDLE, SDL_BUTTON_WHEELUP, SDL_BUTTON_WHEELDOWN}) {
        button(other, true, 50, 50);
        EXPECT_FALSE(dragState.leftDrag);
        EXPECT_FALSE(dragState.rightDrag);
    }
    button(SDL_BUTTON_LEFT, true, 100, 100);
    // The drag starts at (100, 100). If one of these events at (70, 70) moved the origin, the
    // motion to (101, 102) would post (31, 32, 0) instead of (1, 2, 0).
    for (int32_t other : {SDL_BUTTON_MIDDLE, SDL_BUTTON_WHEELUP, SDL_BUTTON_WHEELDOWN}) {
        button(other, false, 70, 70);
        button(other, true, 70, 70);
    }
    EXPECT_TRUE(dragState.leftDrag);
    motion(101, 102);
    EXPECT_VEC3_NEAR(motionVector(), Vec3(1, 2, 0), 0.0f);
}

TEST_F(InputLayer, ResetClearsBothDragFlags) {
    button(SDL_BUTTON_LEFT, true, 100, 100);
    // No release is sent: the reset alone has to end the drag, or the motion would post (50, 50,
    // 0).
    resetDragState();
    EXPECT_FALSE(dragState.leftDrag);
    EXPECT_FALSE(dragState.rightDrag);
    motion(150, 150);
    EXPECT_VEC3_NEAR(motionVector(), Vec3(0, 0, 0), 0.0f);
}

TEST_F(InputLayer, NothingIsPostedWithoutATarget) {
    setMessageTarget(nullptr);
    key('1');
    motion(10, 10);
    EXPECT_TRUE(inbox.messages.empty());
}

// pumpEvents against SDL's real event queue (dummy video driver: no display).
// Every counter read advances one tick, so messages made within one pump get
// distinct time stamps, as they do on the platform counter.
int64_t steadyTicks = 0;
int64_t readSteadyTicks() { return ++steadyTicks; }

class PumpEvents : public ::testing::Test {
protected:
    // Runs once for all tests of the suite. The drivers are set before SDL_Init, which reads these
    // variables to choose them. The result is kept in sdlUp so that SetUp can fail each test with
    // SDL's own error.
    static void SetUpTestSuite() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        sdlUp = SDL_Init(SDL_INIT_VIDEO) == 0 && SDL_SetVideoMode(64, 64, 32, SDL_SWSURFACE) != nullptr;
    }
    static void TearDownTestSuite() { SDL_Quit(); }

    void SetUp() override {
        ASSERT_TRUE(sdlUp) << SDL_GetError();
        SDL_Event drained;
        // The SDL queue is shared by the tests of the suite; an event left in it would be
        // dispatched by the next pumpEvents and upset the message counts.
        while (SDL_PollEvent(&drained)) {
        }
        Timer::setCounterSource(&readSteadyTicks, 1000000);
        Timer::initialise();
        dragState = DragState();
        setMessageTarget(&inbox);
    }
    void TearDown() override {
        setMessageTarget(nullptr);
        Timer::setCounterSource(nullptr, 0);
        Timer::initialise();
    }

    // SDL_PushEvent takes a pointer to non-const and copies the event into its queue, so a local
    // copy is enough. A failed ASSERT here leaves only this helper; the calling test goes on.
    static void push(const SDL_Event& event) {
        SDL_Event copy = event;
        ASSERT_EQ(SDL_PushEvent(&copy), 0);
    }
    // Only the absolute position is set; xrel and yrel stay 0, so the expected movement has to
    // come from the difference of positions. x and y must fit in 16 unsigned bits.
    static SDL_Event motionEvent(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.type = SDL_MOUSEMOTION;
        e.motion.x = static_cast<Uint16>(x);
        e.motion.y = static_cast<Uint16>(y);
        return e;
    }
    static SDL_Event buttonEvent(Uint8 type, Uint8 button, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.type = type;
        e.button.button = button;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = static_cast<Uint16>(x);
        e.button.y = static_cast<Uint16>(y);
        return e;
    }
    static SDL_Event keyEvent(Uint8 type, SDLKey symbol) {
        SDL_Event e{};
        e.type = type;
        e.key.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = symbol;
        return e;
    }

    static bool sdlUp;
    Inbox inbox;
};
bool PumpEvents::sdlUp = false;

TEST_F(PumpEvents, DispatchesEveryPendingEventAndReportsNoQuit) {
    push(buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 10));
    push(motionEvent(20, 30));
    push(buttonEvent(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 20, 30));
    push(keyEvent(SDL_KEYDOWN, SDLK_1));
    push(keyEvent(SDL_KEYUP, SDLK_1));
    EXPECT_TRUE(pumpEvents());

    const std::vector<Message> messages = inbox.taken();
    ASSERT_EQ(messages.size(), 2u) << "one motion, one key press; buttons and releases post nothing";
    EXPECT_EQ(messages[0].type, MSG_MOUSE_MOTION);
    // The movement from the press at (10, 10) to (20, 30).
    EXPECT_VEC3_NEAR(messages[0].vector, Vec3(10, 20, 0), 0.0f);
    EXPECT_EQ(messages[1].type, MSG_KEY);
    EXPECT_EQ(messages[1].key, '1');
    EXPECT_FALSE(dragState.leftDrag);
    EXPECT_TRUE(pumpEvents()) << "an empty queue is no quit request";
}

TEST_F(PumpEvents, AQuitRequestStopsTheReadingAtOnce) {
    push(motionEvent(5, 5));
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    push(motionEvent(6, 6));
    EXPECT_FALSE(pumpEvents());
    EXPECT_EQ(inbox.taken().size(), 1u) << "the motion after the quit request is not read";

    SDL_Event left{};
    ASSERT_EQ(SDL_PollEvent(&left), 1) << "it stays pending";
    EXPECT_EQ(left.type, SDL_MOUSEMOTION);
    // The x of 6 tells this motion from the first one, which was at 5.
    EXPECT_EQ(left.motion.x, 6);
}

}  // namespace
