/*
 * Runs small pieces of work through runInAChild and checks the outcome the parent gets back: how
 * the child ended, by which signal, and what it answered. The tests start from the same modest
 * limits and tighten or exceed one at a time. Since the work may exit, abort, hang or outgrow its
 * memory, it has to run in a process of its own for the test program to go on.
 */
#include "import/child_sandbox.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

ChildLimits smallLimits() {
    ChildLimits limits;
    // 64 MiB, which the memory test exceeds with 256 MiB.
    limits.memoryBytes = uint64_t(64) << 20;
    limits.seconds = 30;
    limits.maxAnswerBytes = 1 << 20;
    return limits;
}

// However the child ends, the parent goes on and says how: what it said
// when it answered, nothing when it did not.
TEST(ChildSandbox, SaysHowTheChildEnded) {
    // The 900000-byte answer fits the limit of 1048576 but not a usual pipe's buffer, so the
    // parent has to read while the child still writes, or both would wait forever.
    const struct {
        const char* what;
        std::string (*work)();
        ChildEnd end;
        int signal;
        size_t answerBytes;
    } cases[] = {
        {"an answer", [] { return std::string("1hello"); }, ChildEnd::Answered, 0, 6},
        {"an answer longer than a pipe holds", [] { return std::string(900000, 'x'); }, ChildEnd::Answered, 0, 900000},
        {"an answer longer than it may be", [] { return std::string((1 << 20) + 1, 'x'); }, ChildEnd::AnswerTooLong, 0,
         0},
        {"nothing said", [] { return std::string(); }, ChildEnd::NoAnswer, 0, 0},
        {"an exit before the answer",
         [] {
             // Leaves without a signal, so this counts as no answer and not as a death. The
             // unreachable return gives the lambda the std::string result that the table's
             // function pointer needs.
             _exit(3);
             return std::string("never");
         },
         ChildEnd::NoAnswer, 0, 0},
        // Killed outright: a sanitizer turns a crash into an abort.
        {"a signal",
         [] {
             raise(SIGKILL);
             return std::string("never");
         },
         ChildEnd::Died, SIGKILL, 0},
        {"an abort", [] {
             std::abort();
             return std::string("never");
         },
         ChildEnd::Died, SIGABRT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStderr();
        // The capture is already in place when the child starts, so anything it let through to
        // standard error would show up below.
        const ChildOutcome outcome = runInAChild(smallLimits(), c.work);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the child's standard error leads nowhere";
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(outcome.signal, c.signal);
        EXPECT_EQ(outcome.answer.size(), c.answerBytes);
    }
}

TEST(ChildSandbox, AChildPastItsDeadlineIsKilled) {
    ChildLimits limits = smallLimits();
    // The child sleeps in pause and uses almost no processor time, so the deadline has to be
    // measured on the clock.
    limits.seconds = 0.2;
    const ChildOutcome outcome = runInAChild(limits, [] {
        while (true) pause();
        return std::string("never");
    });
    EXPECT_EQ(outcome.end, ChildEnd::Late);
    EXPECT_EQ(outcome.answer, "");
}

TEST(ChildSandbox, AChildCannotGrowPastItsMemory) {
    ChildLimits limits = smallLimits();
    const ChildOutcome outcome = runInAChild(limits, [] {
        // Four times its budget, every page touched.
        std::vector<char>* grown = new std::vector<char>(size_t(256) << 20, 'x');
        return std::string(1, (*grown)[grown->size() - 1]);
    });
    // Which end is left open, as a refused allocation may surface in more than one way.
    EXPECT_NE(outcome.end, ChildEnd::Answered);
}

TEST(ChildSandbox, WhatTheChildChangesStaysInTheChild) {
    // Static, so the lambda reaches it without a capture. The child's answer of "1" proves the
    // write happened there, and the parent's 0 that it went no further.
    static int touched = 0;
    const ChildOutcome outcome = runInAChild(smallLimits(), [] {
        touched = 1;
        return std::to_string(touched);
    });
    EXPECT_EQ(outcome.end, ChildEnd::Answered);
    EXPECT_EQ(outcome.answer, "1");
    EXPECT_EQ(touched, 0);
}

}  // namespace
