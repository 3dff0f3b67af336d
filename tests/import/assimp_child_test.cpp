/*
 * Checks how the importer deals with the child process that runs assimp, without starting one. The
 * tests call the parent's side directly: the limits worked out from a file's size, the answer
 * packed and unpacked as a string of bytes, and the line reported when no answer came. Answers are
 * made with assimpChildAnswer and then damaged by hand, and child endings are filled in as plain
 * structs, so each failure can be produced at will.
 */
#include "import/assimp_child.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "import/character_bytes.h"
#include "import/synthetic_character.h"

namespace {

// The expected limits start at 256 MiB and 60 s and grow by 32 MiB and 4 s per MiB of file. A 1
// MiB file gets 288 MiB and 64 s; at 300 MiB the sums would be 9856 MiB and 1260 s, so the caps of
// 2048 MiB and 900 s apply.
TEST(AssimpChild, MayTakeMemoryAndTimeScaledToTheFileUpToACap) {
    const struct {
        size_t fileBytes;
        uint64_t memoryMiB;
        double seconds;
    } cases[] = {
        {0, 256, 60},
        {size_t(1) << 20, 256 + 32, 64},
        {size_t(56) << 20, 2048, 60 + 4 * 56},  // 256 + 32 * 56 MiB is past 2 GiB
        {size_t(300) << 20, 2048, 900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileBytes);
        const ChildLimits limits = assimpChildLimits(c.fileBytes, false);
        EXPECT_EQ(limits.memoryBytes, c.memoryMiB << 20);
        EXPECT_EQ(limits.seconds, c.seconds);
        EXPECT_EQ(limits.maxAnswerBytes, limits.memoryBytes) << "the answer may be as large as the child";
        EXPECT_FALSE(limits.keepStandardError);
    }
    EXPECT_TRUE(assimpChildLimits(0, true).keepStandardError) << "assimp's log, when asked for, comes from the child";
}

// The format is set before the call and must survive it, while the rest is compared through its
// serialised bytes.
TEST(AssimpChild, TheCharacterItHandsBackIsTakenAsItWasRead) {
    const ImportCharacter sent = synthetic::twoLegs();
    ImportCharacter taken;
    taken.format = "COLLADA";
    std::string reason;
    ASSERT_TRUE(takeAssimpChildAnswer(assimpChildAnswer(true, sent, ""), taken, reason)) << reason;
    EXPECT_EQ(characterToBytes(taken), characterToBytes(sent));
    EXPECT_EQ(taken.format, "COLLADA");
}

// A refusal comes back as the one line it was; an answer that is no
// character, or a lying one, is refused in one line of its own.
TEST(AssimpChild, AnAnswerThatIsNoCharacterIsRefusedInOneLine) {
    // A good answer to damage: the cases change its first character, drop its last byte or add
    // one. A leading "0" marks a refusal with the reason after it, and a line break inside that
    // reason comes out as a space.
    const std::string whole = assimpChildAnswer(true, synthetic::twoLegs(), "");
    const struct {
        const char* what;
        std::string answer;
        const char* reason;
    } cases[] = {
        {"the child's refusal", assimpChildAnswer(false, {}, "it has no bones and no animated nodes"),
         "it has no bones and no animated nodes"},
        {"a refusal of two lines", "0one\ntwo", "one two"},
        {"nothing", "", "assimp cannot read it: its reader's answer does not read (neither"},
        {"neither answer", "2" + whole.substr(1), "its reader's answer does not read (neither"},
        {"a character cut short", whole.substr(0, whole.size() - 1), "its reader's answer does not read (it is cut"},
        {"a character with more after it", whole + "1", "its reader's answer does not read (it has bytes after"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImportCharacter taken;
        std::string reason;
        EXPECT_FALSE(takeAssimpChildAnswer(c.answer, taken, reason));
        // A substring match, so the cases can list just the telling part of a longer message.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    }
}

TEST(AssimpChild, AChildThatGaveNoAnswerIsRefusedInOneLine) {
    // A size of 0 gives the base limits, which is where the 60 s and 256 MiB in the expected lines
    // come from.
    const ChildLimits limits = assimpChildLimits(0, false);
    const struct {
        ChildEnd end;
        int signal;
        const char* reason;
    } cases[] = {
        {ChildEnd::Late, 0, "assimp did not finish reading it in 60 s"},
        {ChildEnd::OutOfProcessorTime, 0, "assimp did not finish reading it in 60 s of processor time"},
        {ChildEnd::AnswerTooLong, 0, "assimp cannot read it: its reader's answer is longer than the 256 MiB it may be"},
        {ChildEnd::Died, SIGSEGV, "assimp cannot read it: its reader crashed (Segmentation fault) or ran out of the "
                                  "256 MiB it may use"},
        {ChildEnd::NoAnswer, 0, "assimp cannot read it: its reader ended without an answer"},
    };
    // The signal matters for the child that died, whose line names it; the other endings leave it
    // 0. Here the whole line must match.
    for (const auto& c : cases) {
        ChildOutcome outcome;
        outcome.end = c.end;
        outcome.signal = c.signal;
        EXPECT_EQ(assimpChildFailure(outcome, limits), c.reason);
    }
}

}  // namespace
