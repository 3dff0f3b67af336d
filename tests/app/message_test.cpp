/*
 * Pins down the message type and the queue that Application keeps of it. A message takes its time
 * stamp when it is constructed, and that stamp alone decides its place in the queue and whether it
 * is accepted at all. The tests therefore steer a manual clock between constructions, post in a
 * chosen order and read the queue back by key.
 */
#include "actors/message.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/application.h"
#include "support/manual_clock.h"
#include "support/math_matchers.h"

namespace {

// Empty overrides, so that a test can create an Application and use just its queue and screen
// size.
class QueueOnly : public Application {
public:
    bool init() override { return true; }
    void draw3D() override {}
    void drawOverlay() override {}
    void update() override {}
};

// The stamp comes from constructing m, not from set, so the clock's position at the call fixes the
// message's place in the queue.
Message keyMessage(int32_t key) {
    Message m;
    m.set(MSG_KEY, Vec3(), key);
    return m;
}

std::vector<int32_t> queuedKeys(const Application& app) {
    std::vector<int32_t> keys;
    for (const Message& m : app.messages) keys.push_back(m.key);
    return keys;
}

TEST(Message, ConstructionTakesTheTimeAndSetKeepsIt) {
    ManualClock clock;
    clock.setTicks(1234);
    Message m;
    EXPECT_EQ(m.type, MSG_NONE);
    EXPECT_EQ(m.type, 5);
    EXPECT_VEC3_NEAR(m.vector, Vec3(0, 0, 0), 0.0f);
    EXPECT_EQ(m.key, 0);
    const TimeStamp made = m.timestamp;

    // Moves the clock on, so a set that took a new stamp would show up in the tick comparison
    // below.
    clock.advanceMs(10);
    m.set(MSG_MOUSE_MOTION, Vec3(1, 2, 3), 7);
    EXPECT_EQ(m.type, 4);
    EXPECT_VEC3_NEAR(m.vector, Vec3(1, 2, 3), 0.0f);
    EXPECT_EQ(m.key, 7);
    EXPECT_EQ(m.timestamp.ticks, made.ticks);

    const Message copy = m;
    EXPECT_EQ(copy.timestamp.ticks, made.ticks);
    // Neither is less than the other, which an ordered container treats as equal; this is why a
    // second message with the same stamp is dropped.
    EXPECT_FALSE(copy < m);
    EXPECT_FALSE(m < copy);
}

// The queue is ordered by time stamp, not by the order of posting.
TEST(ApplicationQueue, MessagesComeOutInTimeStampOrder) {
    ManualClock clock;
    const Message early = keyMessage('1');
    clock.advanceTicks(1);
    const Message middle = keyMessage('2');
    clock.advanceTicks(1);
    const Message late = keyMessage('3');

    QueueOnly app;
    // Posted as 3, 1, 2 and expected back as 1, 2, 3; one tick between stamps is enough.
    app.postMessage(late);
    app.postMessage(early);
    app.postMessage(middle);
    EXPECT_EQ(queuedKeys(app), (std::vector<int32_t>{'1', '2', '3'}));
}

TEST(ApplicationQueue, AMessageWithAnEqualTimeStampIsDroppedAndTheFirstKept) {
    ManualClock clock;
    const Message first = keyMessage('1');
    const Message sameTime = keyMessage('2');
    // The clock has not moved between the two, and the test means nothing unless their stamps
    // match.
    ASSERT_EQ(first.timestamp.ticks, sameTime.timestamp.ticks);

    QueueOnly app;
    app.postMessage(first);
    app.postMessage(sameTime);
    EXPECT_EQ(queuedKeys(app), (std::vector<int32_t>{'1'}));

    // Posting the same message again changes nothing either.
    app.postMessage(first);
    EXPECT_EQ(app.messages.size(), 1u);
}

TEST(ApplicationQueue, PostCopiesTheMessage) {
    ManualClock clock;
    Message m = keyMessage('1');
    QueueOnly app;
    app.postMessage(m);
    // Changing the original after posting must not reach the queued message.
    m.key = '9';
    ASSERT_EQ(app.messages.size(), 1u);
    EXPECT_EQ(app.messages.begin()->key, '1');
}

TEST(Application, ScreenSizeIsZeroUntilToldAndThenStored) {
    QueueOnly app;
    EXPECT_EQ(app.width, 0);
    EXPECT_EQ(app.height, 0);
    app.setScreenSize(1024, 768);
    EXPECT_EQ(app.width, 1024);
    EXPECT_EQ(app.height, 768);
    // Telling the size only stores it; no message announces the change.
    EXPECT_TRUE(app.messages.empty());
}

}  // namespace
