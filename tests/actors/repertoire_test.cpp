/*
 * Tests the choice of an animation by style, the reading of repertoire files and the registry that
 * keeps them by id. An action scores each of its animations by multiplying requested and listed
 * style weights and answers the best; a repertoire builds such actions from XML and loads the
 * animations it names. The registry reads a file once per id and refuses a second file under that
 * id. Loaded animations go into one process-wide animationRegistry, so tests that look there use
 * file names of their own. The last tests compare the compact weight matrix with a dense one and
 * check the size limits.
 */
#include "actors/repertoire.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "actors/actor_fixtures.h"
#include "actors/actor_xml.h"
#include "actors/repertoire_registry.h"
#include "animation/animation_registry.h"
#include "support/capture_stdout.h"
#include "support/temp_dir.h"

using fixtures::animEntry;
using fixtures::Att;
using fixtures::repertoireXml;

// --- Choosing among the animations of one action -----------------------------

TEST(ActionChoice, StyleProfilesPickTheMatchingAnimation) {
    Action action("step_forward");
    action.addAnimation("A", {{"energetic", 1.0f}});
    action.addAnimation("B", {{"amateur", 1.0f}});
    struct Case {
        StyleWeights request;
        const char* chosen;
    };
    // A score is the sum over the styles of requested weight times listed weight. For energetic 1
    // and amateur 0, A gets 1 * 1 = 1 and B gets 0 * 1 = 0.
    const Case cases[] = {
        {{{"energetic", 1.0f}, {"amateur", 0.0f}}, "A"},
        {{{"energetic", 0.0f}, {"amateur", 1.0f}}, "B"},
        {{}, "A"},  // all scores 0: the first added wins
    };
    for (const Case& c : cases) EXPECT_EQ(action.chooseAnimation(c.request), c.chosen);
}

TEST(ActionChoice, ActionWithoutStylesAlwaysAnswersItsAnimation) {
    Action idle("idle");
    idle.addAnimation("idle.anim", {});
    EXPECT_EQ(idle.chooseAnimation({}), "idle.anim");
    EXPECT_EQ(idle.chooseAnimation({{"energetic", 1.0f}}), "idle.anim");
    // An action whose animations list no styles has nothing to multiply, so even a negative
    // request leaves the score at 0 and the only animation is still the answer.
    EXPECT_EQ(idle.chooseAnimation({{"amateur", -5.0f}}), "idle.anim");
}

TEST(ActionChoice, ThreeAnimationsOverTwoStylesAreEachChoosable) {
    Action action("step_forward");
    action.addAnimation("A", {{"energetic", 1.0f}});
    action.addAnimation("B", {{"amateur", 1.0f}});
    // C scores 0.6 when one style is asked for and loses to the 1.0 of A or B, but with both
    // styles it reaches 1.2 and beats them.
    action.addAnimation("C", {{"energetic", 0.6f}, {"amateur", 0.6f}});
    EXPECT_EQ(action.chooseAnimation({{"energetic", 1.0f}, {"amateur", 0.0f}}), "A");
    EXPECT_EQ(action.chooseAnimation({{"energetic", 0.0f}, {"amateur", 1.0f}}), "B");
    EXPECT_EQ(action.chooseAnimation({{"energetic", 1.0f}, {"amateur", 1.0f}}), "C");
}

TEST(ActionChoice, StylesTheActionDoesNotKnowAreIgnored) {
    Action action("step_forward");
    action.addAnimation("A", {{"energetic", 1.0f}});
    action.addAnimation("B", {{"amateur", 1.0f}});
    // graceful belongs to none of the animations, so its 100 adds nothing: A stays at 0 and B wins
    // with 1. With graceful alone both score 0 and the first added is the answer.
    EXPECT_EQ(action.chooseAnimation({{"graceful", 100.0f}, {"amateur", 1.0f}}), "B");
    EXPECT_EQ(action.chooseAnimation({{"graceful", 100.0f}}), "A");
}

TEST(ActionChoice, ScoresAreSummedInSinglePrecision) {
    // In float, 16777216 + 1 rounds back to 16777216, so both rows tie and the
    // first wins; summed in double the second row would score higher.
    Action action("step_forward");
    action.addAnimation("first", {{"a", 16777216.0f}});
    action.addAnimation("second", {{"a", 16777216.0f}, {"b", 1.0f}});
    EXPECT_EQ(action.chooseAnimation({{"a", 1.0f}, {"b", 1.0f}}), "first");
    // A strictly greater float score still wins.
    EXPECT_EQ(action.chooseAnimation({{"a", 1.0f}, {"b", 2.0f}}), "second");
}

TEST(ActionChoice, FirstProfileOfAnAnimationStays) {
    Action action("step_forward");
    action.addAnimation("A", {{"energetic", 1.0f}});
    action.addAnimation("B", {{"amateur", 1.0f}});
    // Were this profile taken, A would score 5 for amateur and beat B's 1. The second addition
    // changes neither the profile nor the order.
    action.addAnimation("A", {{"amateur", 5.0f}});
    EXPECT_EQ(action.profiles.size(), 2u);
    EXPECT_EQ(action.animationOrder.size(), 2u);
    EXPECT_EQ(action.chooseAnimation({{"amateur", 1.0f}}), "B");
}

TEST(ActionChoice, MatrixHasOneRowPerAnimationAndColumnsInOrderOfFirstAppearance) {
    Action action("step_forward");
    action.addAnimation("A", {{"zest", 2.0f}, {"calm", 3.0f}});  // map order: calm, zest
    action.addAnimation("B", {{"amateur", 4.0f}, {"zest", 5.0f}});
    // Called directly so the matrix can be inspected without a choice, which would otherwise build
    // it when needed.
    action.rebuildMatrix();
    EXPECT_FALSE(action.matrixStale);
    EXPECT_EQ(action.styleColumns, (std::map<std::string, int>{{"calm", 0}, {"zest", 1}, {"amateur", 2}}));
    // Columns run calm, zest, amateur. B shares zest with A, so only amateur opens a new column. A
    // 0 stands where the profile does not list the style, and weightAt must answer it although no
    // such entry is stored.
    const float expected[2][3] = {{3.0f, 2.0f, 0.0f}, {0.0f, 5.0f, 4.0f}};
    for (size_t row = 0; row < 2; ++row)
        for (size_t column = 0; column < 3; ++column)
            EXPECT_EQ(action.weightAt(row, column), expected[row][column]) << row << ", " << column;
    // Only the weights the profiles list are stored.
    EXPECT_EQ(action.weightMatrix.size(), 4u);
}

TEST(ActionChoice, AdditionAfterAChoiceRebuildsTheMatrix) {
    Action action("step_forward");
    action.addAnimation("A", {{"energetic", 1.0f}});
    EXPECT_EQ(action.chooseAnimation({{"amateur", 1.0f}}), "A");
    EXPECT_FALSE(action.matrixStale);
    // The addition only marks the matrix as stale; the next choice rebuilds it. Without the mark,
    // B would have no row and A would win again.
    action.addAnimation("B", {{"amateur", 1.0f}});
    EXPECT_TRUE(action.matrixStale);
    EXPECT_EQ(action.chooseAnimation({{"amateur", 1.0f}}), "B");
}

TEST(ActionChoice, ActionWithoutAnimationsAnswersEmpty) {
    Action empty("nothing");
    EXPECT_EQ(empty.chooseAnimation({{"amateur", 1.0f}}), "");
}

// --- Reading repertoire files ------------------------------------------------

class RepertoireFileTest : public ::testing::Test {
protected:
    // Returns the path, which serves both as the name in the XML and as the key in the animation
    // registry.
    std::string anim(const std::string& name, float durationMs = 1000.0f) {
        return fixtures::writeAnimation(dir, name, durationMs);
    }
    // Writing under the same name again replaces the file, which one of the registry tests relies
    // on to mend a repertoire in place.
    std::string writeRepertoire(const std::string& entries, const std::string& name = "rep.xml") {
        return dir.write(name, repertoireXml(entries));
    }

    TempDir dir;
};

TEST_F(RepertoireFileTest, LoadsEveryEntryAndChoosesByStyle) {
    const std::string idle = anim("idle.anim");
    const std::string energetic = anim("step_e.anim");
    const std::string amateur = anim("step_a.anim");
    const std::string file = writeRepertoire(animEntry(idle, "idle") +
                                             animEntry(energetic, "step_forward", {{"energetic", "1"}}) +
                                             animEntry(amateur, "step_forward", {{"amateur", "1"}}));
    Repertoire repertoire;
    std::string out = captureStdout([&] { EXPECT_TRUE(repertoire.load(file)); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(repertoire.fileName, file);
    // The count is asserted before the lookups below, because operator[] on a map adds a missing
    // key.
    ASSERT_EQ(repertoire.actions.size(), 2u);
    EXPECT_EQ(repertoire.actions["idle"].name, "idle");
    EXPECT_NE(animationRegistry.findAnimation(idle), nullptr);
    EXPECT_NE(animationRegistry.findAnimation(amateur), nullptr);

    EXPECT_EQ(repertoire.chooseAnimation("step_forward", {{"amateur", 0.0f}, {"energetic", 1.0f}}), energetic);
    EXPECT_EQ(repertoire.chooseAnimation("step_forward", {{"amateur", 1.0f}, {"energetic", 0.0f}}), amateur);
    EXPECT_EQ(repertoire.chooseAnimation("idle", {{"amateur", 1.0f}}), idle);
    // An unknown action answers an empty string, just like an action without animations.
    EXPECT_EQ(repertoire.chooseAnimation("jump", {}), "");
}

TEST_F(RepertoireFileTest, AnimationsWithoutEntriesLoadWithNoActions) {
    Repertoire repertoire;
    // An animations node with no entries is a valid file, unlike a file that lacks the node.
    EXPECT_TRUE(repertoire.load(writeRepertoire("<!-- nothing yet -->")));
    EXPECT_TRUE(repertoire.actions.empty());
    EXPECT_EQ(repertoire.chooseAnimation("idle", {}), "");
}

TEST_F(RepertoireFileTest, EntriesStartAtTheFirstAnimAndIncludeEverySiblingAfterIt) {
    const std::string first = anim("first.anim");
    const std::string later = anim("later.anim");
    // The element before the first "anim" names a file that does not exist:
    // reading it would fail the load.
    const std::string file = writeRepertoire(animEntry(dir.file("missing.anim"), "idle", {}, "note") +
                                             "<!-- a comment is no entry -->" + animEntry(first, "idle") +
                                             animEntry(later, "wave", {}, "other"));
    Repertoire repertoire;
    EXPECT_TRUE(repertoire.load(file));
    // Only the two entries from the first anim onward count. The last one is tagged other, so
    // after that point the tag name no longer matters.
    ASSERT_EQ(repertoire.actions.size(), 2u);
    EXPECT_EQ(repertoire.chooseAnimation("idle", {}), first);
    EXPECT_EQ(repertoire.chooseAnimation("wave", {}), later);
}

TEST_F(RepertoireFileTest, WeightRule) {
    struct Case {
        const char* text;  // empty: no "w"
        float weight;
    };
    // A weight that is missing, negative, unreadable, not finite or too large for a float becomes
    // 1, while 0 is kept as it is. 1e300 fits a double but exceeds the float maximum of about
    // 3.4e38.
    const Case cases[] = {
        {"", 1.0f},      {"-2", 1.0f},  {"abc", 1.0f},  {"0", 0.0f},       {"0.25", 0.25f},
        {"2.5", 2.5f},   {"3xyz", 3.0f},  // "%lf" reads the leading number
        {"nan", 1.0f},   {"1e999", 1.0f}, {"1e300", 1.0f},  // not a usable float
    };
    std::vector<Att> atts;
    // Each case gets a style name of its own, s0, s1 and so on. A repeated name would overwrite
    // the earlier weight, and the index leads back to the case.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        atts.push_back({"s" + std::to_string(i), cases[i].text});
    const std::string path = anim("weights.anim");
    Repertoire repertoire;
    ASSERT_TRUE(repertoire.load(writeRepertoire(animEntry(path, "pose", atts))));
    const StyleWeights& profile = repertoire.actions["pose"].profiles[path];
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto found = profile.find("s" + std::to_string(i));
        ASSERT_NE(found, profile.end()) << cases[i].text;
        EXPECT_EQ(found->second, cases[i].weight) << "w=\"" << cases[i].text << "\"";
    }
}

TEST_F(RepertoireFileTest, LaterAttOfTheSameStyleReplacesTheEarlier) {
    const std::string path = anim("twice.anim");
    Repertoire repertoire;
    ASSERT_TRUE(repertoire.load(writeRepertoire(animEntry(path, "pose", {{"amateur", "3"}, {"amateur", "0.5"}}))));
    // The weights are not added up: 3 followed by 0.5 gives 0.5.
    EXPECT_EQ(repertoire.actions["pose"].profiles[path], (StyleWeights{{"amateur", 0.5f}}));
}

TEST_F(RepertoireFileTest, AnimationListedTwice) {
    const std::string a = anim("a.anim");
    const std::string b = anim("b.anim");
    const std::string file = writeRepertoire(animEntry(a, "step_forward", {{"energetic", "1"}}) +
                                             animEntry(b, "step_forward", {{"amateur", "1"}}) +
                                             animEntry(a, "step_forward", {{"amateur", "9"}}) +
                                             animEntry(a, "wave", {{"amateur", "2"}}));
    Repertoire repertoire;
    ASSERT_TRUE(repertoire.load(file));
    // Within one action the second listing is ignored...
    const Action& step = repertoire.actions["step_forward"];
    EXPECT_EQ(step.animationOrder.size(), 2u);
    EXPECT_EQ(step.profiles.at(a), (StyleWeights{{"energetic", 1.0f}}));
    // b scores 1 and a scores 0. If the second listing had been merged in, a would score 9 and
    // win.
    EXPECT_EQ(repertoire.chooseAnimation("step_forward", {{"amateur", 1.0f}}), b);
    // ...while another action gets it with that entry's profile.
    EXPECT_EQ(repertoire.actions["wave"].profiles.at(a), (StyleWeights{{"amateur", 2.0f}}));
}

TEST_F(RepertoireFileTest, FailuresPrintTheirMessageAndReturnFalse) {
    const std::string good = anim("good.anim");
    const std::string missingAnim = dir.file("absent.anim");
    std::string deep = "<repetoire><animations>";
    // 5,000 elements open inside one another and none is closed; load has to return with its
    // ordinary error.
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    struct Case {
        const char* label;
        std::string content;  // written to the file unless "missing"
        std::string message;
    };
    const std::string name = dir.file("bad.xml");
    // Output is compared whole, so small differences count: the message for a missing action has
    // no line end, the one for a missing action name has a space before the colon, and an anim
    // without a name prints nothing. The reader expects the root to be spelt repetoire, so the
    // usual spelling ends in the error for a missing animations node.
    const std::vector<Case> cases = {
        {"missing", "", "Error loading actor file: " + name + "\n"},
        {"not well-formed", "<repetoire><animations></repetoire>", "Error loading actor file: " + name + "\n"},
        {"empty", "", "Error loading actor file: " + name + "\n"},
        {"nested too deep", deep, "Error loading actor file: " + name + "\n"},
        {"no animations", "<repetoire><anims/></repetoire>", "Bad XML format - no animations node\n"},
        {"animations as text", "<repetoire>animations</repetoire>", "Bad XML format - no animations node\n"},
        {"root spelt repertoire", "<repertoire><animations/></repertoire>", "Bad XML format - no animations node\n"},
        {"animation file missing", repertoireXml(animEntry(missingAnim, "idle")), "Error loading anim\n"},
        {"att without s", repertoireXml("<anim name=\"" + good + "\"><att w=\"1\"/><action s=\"idle\"/></anim>"),
         "Malformed animation " + good + "\n"},
        {"no action", repertoireXml("<anim name=\"" + good + "\"><att s=\"a\"/></anim>"),
         "Malformed animation " + good + ": no action node"},
        {"action without s", repertoireXml("<anim name=\"" + good + "\"><action/></anim>"),
         "Malformed animation " + good + " : no action name\n"},
        {"anim without name", repertoireXml("<anim><action s=\"idle\"/></anim>"), ""},
    };
    for (const Case& c : cases) {
        // Clears what the previous case wrote, so the missing case finds no file wherever it
        // stands in the table.
        std::remove(name.c_str());
        if (std::string(c.label) != "missing") dir.write("bad.xml", c.content);
        Repertoire repertoire;
        // Starts as true, so the check below passes only if load really answered false.
        bool loaded = true;
        const std::string out = captureStdout([&] { loaded = repertoire.load(name); });
        EXPECT_FALSE(loaded) << c.label;
        EXPECT_EQ(out, c.message) << c.label;
        // The file name is recorded even when the load fails.
        EXPECT_EQ(repertoire.fileName, name) << c.label;
    }
}

TEST_F(RepertoireFileTest, DirectoryIsRefused) {
    Repertoire repertoire;
    // On POSIX systems a directory can be opened for reading and fails only when read, so a
    // successful open proves nothing.
    const std::string out = captureStdout([&] { EXPECT_FALSE(repertoire.load(dir.path())); });
    EXPECT_EQ(out, "Error loading actor file: " + dir.path() + "\n");
}

TEST_F(RepertoireFileTest, AnimationsReadBeforeAFaultStayLoaded) {
    const std::string first = anim("kept.anim");
    const std::string second = anim("also_kept.anim");
    const std::string file =
        writeRepertoire(animEntry(first, "idle") + "<anim name=\"" + second + "\"><att/><action s=\"x\"/></anim>");
    Repertoire repertoire;
    // The second entry's animation is read before its faulty att is reached. The failure does not
    // undo earlier work, so both animations remain registered.
    captureStdout([&] { EXPECT_FALSE(repertoire.load(file)); });
    EXPECT_NE(animationRegistry.findAnimation(first), nullptr);
    EXPECT_NE(animationRegistry.findAnimation(second), nullptr);
}

// --- The registry ------------------------------------------------------------

TEST_F(RepertoireFileTest, SameIdAndFileIsReadOnce) {
    // A registry local to the test, so the id fighter cannot meet the same id from another test.
    RepertoireRegistry registry;
    const std::string file = writeRepertoire(animEntry(anim("idle.anim"), "idle"));
    ASSERT_TRUE(registry.loadRepertoire("fighter", file));
    Repertoire* first = registry.findRepertoire("fighter");
    ASSERT_NE(first, nullptr);
    // With the file gone, the second load can only succeed from what the registry already holds.
    std::remove(file.c_str());
    const std::string out = captureStdout([&] { EXPECT_TRUE(registry.loadRepertoire("fighter", file)); });
    EXPECT_EQ(out, "");
    // The same object is returned, so pointers handed out earlier stay valid after a repeated
    // load.
    EXPECT_EQ(registry.findRepertoire("fighter"), first);
}

TEST_F(RepertoireFileTest, SameIdWithAnotherFileIsRefused) {
    RepertoireRegistry registry;
    const std::string file = writeRepertoire(animEntry(anim("idle.anim"), "idle"));
    const std::string other = writeRepertoire(animEntry(anim("wave.anim"), "wave"), "other.xml");
    ASSERT_TRUE(registry.loadRepertoire("fighter", file));
    const std::string out = captureStdout([&] { EXPECT_FALSE(registry.loadRepertoire("fighter", other)); });
    EXPECT_EQ(out, "Tried to load different repetoires under the same ID\n");
    Repertoire* kept = registry.findRepertoire("fighter");
    ASSERT_NE(kept, nullptr);
    // The refused load leaves the first repertoire untouched: its file name stays and no wave
    // action is mixed in.
    EXPECT_EQ(kept->fileName, file);
    EXPECT_EQ(kept->actions.count("wave"), 0u);
}

TEST_F(RepertoireFileTest, FailedLoadRegistersNothing) {
    RepertoireRegistry registry;
    const std::string file = dir.write("rep.xml", "<repetoire/>");
    captureStdout([&] { EXPECT_FALSE(registry.loadRepertoire(file, file)); });
    EXPECT_EQ(registry.findRepertoire(file), nullptr);
    // Writes a valid file over the faulty one at the same path. The id is free again, since a
    // failed load leaves no entry that would block it.
    writeRepertoire(animEntry(anim("idle.anim"), "idle"));
    EXPECT_TRUE(registry.loadRepertoire(file, file));
    EXPECT_NE(registry.findRepertoire(file), nullptr);
}

TEST_F(RepertoireFileTest, ProcessWideRegistry) {
    const std::string file = writeRepertoire(animEntry(anim("idle.anim"), "idle"));
    // The id is a path in this test's own folder, so nothing can have registered it yet. The free
    // functions work on the shared repertoireRegistry, as the pointer comparison below confirms.
    EXPECT_EQ(findRepertoire(file), nullptr);
    EXPECT_TRUE(loadRepertoire(file, file));
    Repertoire* loaded = findRepertoire(file);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(repertoireRegistry.findRepertoire(file), loaded);
    EXPECT_EQ(loaded->chooseAnimation("idle", {}), dir.file("idle.anim"));
}

// --- What a repertoire may cost ----------------------------------------------

namespace {

// The choice as a dense matrix of animations times styles, every column
// summed in order: the plain reference the stored matrix must agree with.
std::string denseChoice(const Action& action, const StyleWeights& requested) {
    if (action.animationOrder.empty()) return "";
    const size_t columns = action.styleColumns.size();
    std::vector<float> q(columns, 0.0f);
    for (const auto& [style, weight] : requested) {
        const auto column = action.styleColumns.find(style);
        // A requested style without a column is dropped here, as in the real choice.
        if (column != action.styleColumns.end()) q[static_cast<size_t>(column->second)] = weight;
    }
    int best = 0;
    float bestScore = 0.0f;
    for (const auto& [row, name] : action.animationOrder) {
        std::vector<float> weights(columns, 0.0f);
        // Weights not listed stay 0. Every listed style must have a column by now, because at
        // throws for an unknown one.
        for (const auto& [style, weight] : action.profiles.at(name))
            weights[static_cast<size_t>(action.styleColumns.at(style))] = weight;
        float score = 0.0f;
        // Summed in float and in column order, since rounding depends on both and could otherwise
        // decide a tie differently.
        for (size_t c = 0; c < columns; ++c) score = score + q[c] * weights[c];
        // Row 0 is taken whatever its score, so a negative one can win: with -1 and then -2 row 0
        // stays. Later rows need a strictly greater score, so ties go to the first added. No score
        // compares greater than a NaN in row 0, so that row would stay as well.
        if (row == 0 || score > bestScore) {
            best = row;
            bestScore = score;
        }
    }
    return action.animationOrder.at(best);
}

}  // namespace

TEST(ActionChoice, AgreesWithTheDenseMatrixOnRandomProfilesAndRequests) {
    // A fixed seed makes every run draw the same cases, so a failure can be repeated from the
    // trial and request numbers it prints.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest 8 are dropped
        // and 24 remain. The unsigned multiplication wraps, which is well defined.
        return seed >> 8;
    };
    const float special[] = {0.0f, -0.0f, 1.0f, -2.5f, 16777216.0f, std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    for (int trial = 0; trial < 300; ++trial) {
        Action action("step_forward");
        // Between 1 and 12 animations, so an action always has a row 0 to fall back on.
        const int animations = 1 + static_cast<int>(next() % 12);
        for (int a = 0; a < animations; ++a) {
            StyleWeights profile;
            // Up to five draws from nine names, s0 to s8. A name drawn twice overwrites its
            // weight, so a profile may hold fewer styles than draws, or none.
            for (uint32_t s = next() % 6; s > 0; --s)
                profile["s" + std::to_string(next() % 9)] = static_cast<float>(next() % 1000) / 250.0f;
            action.addAnimation("anim" + std::to_string(a), profile);
        }
        for (int r = 0; r < 8; ++r) {
            StyleWeights request;
            // Names reach s10 here but stop at s8 in the profiles, so some requests name styles
            // that have no column.
            for (uint32_t s = next() % 5; s > 0; --s) {
                const uint32_t pick = next();
                request["s" + std::to_string(pick % 11)] =
                    pick % 7 == 0 ? special[pick % 7] : static_cast<float>(pick % 2000) / 500.0f - 1.0f;
            }
            EXPECT_EQ(action.chooseAnimation(request), denseChoice(action, request)) << trial << ", " << r;
        }
    }
}

TEST(ActionChoice, TheMatrixHoldsWhatTheProfilesListNotAnimationsTimesStyles) {
    Action action("step_forward");
    // Each animation has one style that no other shares. A dense table would need 2000 * 2000 =
    // 4,000,000 cells, while only 2000 weights are listed.
    for (int a = 0; a < 2000; ++a) action.addAnimation("anim" + std::to_string(a), {{"style" + std::to_string(a), 1.0f}});
    EXPECT_EQ(action.chooseAnimation({{"style1999", 1.0f}}), "anim1999");
    EXPECT_EQ(action.styleColumns.size(), 2000u);
    EXPECT_EQ(action.weightMatrix.size(), 2000u);
    // Row and column follow the order of adding, so anim1999 and style1999 both have index 1999.
    // Column 0 belongs to anim0 alone and reads as 0 in this row.
    EXPECT_EQ(action.weightAt(1999, 1999), 1.0f);
    EXPECT_EQ(action.weightAt(1999, 0), 0.0f);
}

TEST_F(RepertoireFileTest, EntryAndStyleLimitsRefuseTheFileBeforeAnyAnimationLoads) {
    auto entries = [](const std::string& anim, size_t count, size_t styles) {
        std::vector<Att> atts;
        for (size_t s = 0; s < styles; ++s) atts.push_back({"style" + std::to_string(s), "1"});
        std::string xml = animEntry(anim, "idle", atts);
        // The remaining entries repeat the same animation and action without styles. They would
        // add nothing to the action, yet each counts towards the entry limit.
        for (size_t i = 1; i < count; ++i) xml += animEntry(anim, "idle");
        return xml;
    };
    struct Case {
        const char* label;
        size_t entries, styles;
        bool loads;
    };
    const Case cases[] = {
        {"entries at the limit", kMaxRepertoireEntries, 1, true},
        {"one entry too many", kMaxRepertoireEntries + 1, 1, false},
        {"styles at the limit", 1, kMaxRepertoireStyles, true},
        {"one style too many", 1, kMaxRepertoireStyles + 1, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Every case writes an animation of its own. With a shared name, one loaded by an earlier
        // case would still be in the process-wide registry and spoil the last check.
        const std::string tag = std::to_string(n++);
        const std::string path = anim("limit" + tag + ".anim");
        const std::string file = writeRepertoire(entries(path, c.entries, c.styles), "limit" + tag + ".xml");
        Repertoire repertoire;
        // Starts as the opposite of the expected answer, so an unset result cannot pass.
        bool loaded = !c.loads;
        const std::string out = captureStdout([&] { loaded = repertoire.load(file); });
        EXPECT_EQ(loaded, c.loads) << c.label;
        EXPECT_EQ(out, c.loads ? "" : "Error loading actor file: " + file + "\n") << c.label;
        // A refused file leaves its animation unregistered, which shows that the limits are
        // checked before the first animation is read.
        EXPECT_EQ(animationRegistry.findAnimation(path) != nullptr, c.loads) << c.label;
    }
}

// 8,000 entries naming one small animation through as many spellings of its
// path, one of them listing 30,599 styles: under 1 MiB, and it once took the
// viewer from about 100 MB to over 1 GB. It is refused like a malformed
// file, and no animation is read. Names are relative to the working
// directory, as in the viewer.
TEST_F(RepertoireFileTest, TheMultiplyingRepertoireIsRefused) {
    anim("one.anim");
    std::string xml = "<repetoire><animations><anim name=\"one.anim\">";
    for (int s = 0; s < 30599; ++s) xml += "<att s=\"" + std::to_string(s) + "\"/>";
    xml += "<action s=\"idle\"/></anim>";
    for (int i = 1; i < 8000; ++i) {
        // Thirteen steps, each "./" or "/", spell i in binary.
        std::string spelling = ".";
        // Thirteen bits allow 8192 different spellings, enough for the 7,999 built here. For i = 1
        // the name begins with "./." and continues with slashes only; all of them lead to the same
        // file.
        for (int bit = 0; bit < 13; ++bit) spelling += (i >> bit) & 1 ? "/." : "/";
        xml += "<anim name=\"" + spelling + "/one.anim\"><action s=\"idle\"/></anim>";
    }
    xml += "</animations></repetoire>";
    // The file has to fit the size limit, or it would be refused for its length and the test would
    // prove nothing about its contents.
    ASSERT_LE(xml.size(), kMaxXmlFileBytes);
    dir.write("multiplying.xml", xml);

    // With a null buffer getcwd allocates the string itself, so it has to be freed below.
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    Repertoire repertoire;
    bool loaded = true;
    const std::string out = captureStdout([&] { loaded = repertoire.load("multiplying.xml"); });
    const bool readOne = animationRegistry.findAnimation("one.anim") != nullptr ||
                         animationRegistry.findAnimation("././one.anim") != nullptr;
    // The working directory belongs to the whole process, so it is put back before the results are
    // checked and before other tests run.
    EXPECT_EQ(chdir(previous), 0);
    std::free(previous);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(out, "Error loading actor file: multiplying.xml\n");
    EXPECT_FALSE(readOne);
    // No action is filled in either, so a refused repertoire is left empty and not half built.
    EXPECT_TRUE(repertoire.actions.empty());
}
