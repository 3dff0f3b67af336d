// The whole viewer with hostile files in its content folder: each is
// refused (or read) at once, the window comes up and the viewer ends
// normally when the window is closed. A pipe in place of a file once kept
// the viewer waiting forever; hidden nesting crashed it, also behind
// character references that reach across markup; one element of many
// attributes stalled it; a multiplying repertoire took a gigabyte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "support/temp_dir.h"
#include "support/viewer_exit.h"
#include "support/viewer_session.h"

namespace {

std::string contentDir() {
    const char* build = std::getenv("DRAVIK_BUILD_DIR");
    return std::string(build ? build : ".") + "/content";
}

std::string repeated(const std::string& piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string manyAttributes() {
    std::string xml = "<actor";
    for (int i = 0; i < 96324; ++i) xml += " a" + std::to_string(i) + "=\"\"";
    return xml + "/>";
}

// 8,000 entries of one small animation under as many spellings, one entry
// with 30,599 styles.
std::string multiplyingRepertoire() {
    std::string xml = "<repetoire><animations><anim name=\"idle.anim\">";
    for (int s = 0; s < 30599; ++s) xml += "<att s=\"" + std::to_string(s) + "\"/>";
    xml += "<action s=\"idle\"/></anim>";
    for (int i = 1; i < 8000; ++i) {
        std::string spelling = ".";
        for (int bit = 0; bit < 13; ++bit) spelling += (i >> bit) & 1 ? "/." : "/";
        xml += "<anim name=\"" + spelling + "/idle.anim\"><action s=\"idle\"/></anim>";
    }
    return xml + "</animations></repetoire>";
}

struct Hostile {
    const char* label;
    const char* file;  // the content file it replaces
    std::function<std::string()> bytes;  // null: a named pipe
    const char* printed;                 // a line the viewer prints for it
};

void PrintTo(const Hostile& hostile, std::ostream* out) { *out << hostile.label; }

class HostileContent : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileContent, IsRefusedAtOnceAndTheViewerEndsNormally) {
    const Hostile& c = GetParam();
    TempDir dir;
    for (const auto& entry : std::filesystem::directory_iterator(contentDir()))
        if (entry.path().filename() != c.file)
            std::filesystem::copy(entry.path(), dir.file(entry.path().filename().string()));
    if (c.bytes)
        dir.write(c.file, c.bytes());
    else
        ASSERT_EQ(mkfifo(dir.file(c.file).c_str(), 0600), 0);

    ViewerSession session(dir.path(), ViewerSession::artifactDirForCurrentTest());
    ASSERT_TRUE(session.start()) << session.error();
    ASSERT_TRUE(session.waitForWindow(15)) << session.error();
    expectClosesNormally(session);
    // Some refusals end without a line break, so the whole output is read
    // once the viewer has ended.
    EXPECT_NE(session.stdoutText().find(c.printed), std::string::npos) << session.stdoutText();
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileContent,
    ::testing::Values(
        Hostile{"PipeAsActorFile", "dravik.xml", nullptr, "Error loading actor file: dravik.xml\n"},
        Hostile{"PipeAsSkeleton", "fighter.skel", nullptr, "Error loading skeleton"},
        Hostile{"PipeAsWidthFile", "tahoma.dat", nullptr, "width file not found\n"},
        Hostile{"PipeAsSkin", "fighter_skin.bmp", nullptr, "IMG_Load: Couldn't open fighter_skin.bmp\n"},
        Hostile{"HiddenNestingAsActorFile", "dravik.xml",
                [] { return "<?xml?><a>" + repeated("\xDA<<a>", 200000); }, "Error loading actor file: dravik.xml\n"},
        Hostile{"HiddenNestingAsRepertoire", "fighter.rep.xml",
                [] { return "<?xml?><a>" + repeated("\xDA<<a>", 200000); },
                "Error loading actor file: fighter.rep.xml\n"},
        Hostile{"NestingBehindCharacterReferencesAsActorFile", "dravik.xml",
                [] { return "<a>" + repeated("&#<#;<A>", 131000); }, "Error loading actor file: dravik.xml\n"},
        Hostile{"NestingBehindCharacterReferencesAsRepertoire", "fighter.rep.xml",
                [] { return "<a>" + repeated("&#<#;<A>", 131000); }, "Error loading actor file: fighter.rep.xml\n"},
        Hostile{"AttributesBehindCharacterReferences", "dravik.xml",
                [] {
                    std::string xml = "<a>&#<#;<A";
                    for (int i = 0; i < 90000; ++i) xml += " b" + std::to_string(i) + "=''";
                    return xml + "/></a>";
                },
                "Error loading actor file: dravik.xml\n"},
        Hostile{"ManyAttributes", "dravik.xml", manyAttributes, "Error loading actor file: dravik.xml\n"},
        Hostile{"MultiplyingRepertoire", "fighter.rep.xml", multiplyingRepertoire,
                "Error loading actor file: fighter.rep.xml\n"}),
    [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.label); });

}  // namespace
