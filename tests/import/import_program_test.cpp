// The dravik-import program as a user runs it: its usage, and its refusals of
// bad input (status 1, one line on standard error naming the file, the
// destination left as it was).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "import/gltf_test_model.h"
#include "import/import_run.h"
#include "support/temp_dir.h"

namespace {

// The status stays -1 when the run did not end in a normal exit, a value none of the tests
// expects.
struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// A file that cannot be opened reads as an empty string rather than an error. A check against real
// content therefore also fails when the file is gone.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The arguments reach a shell unquoted, so spaces in args separate words and a path must not
// contain any. Both outputs go to fixed names in temp, so each run overwrites the last; the text
// is read back before returning.
ProgramRun runImport(const TempDir& temp, const std::string& args) {
    ProgramRun r;
    const std::string out = temp.file("stdout.txt"), err = temp.file("stderr.txt");
    // Standard input comes from /dev/null so that a program that tried to read it would meet end
    // of file instead of hanging the test.
    const int raw = std::system((dravikImportPath() + " " + args + " >" + out + " 2>" + err + " </dev/null").c_str());
    // std::system returns a wait status, not the exit code: on Linux an exit with 2 arrives as
    // 512, and WEXITSTATUS turns it back into 2.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1.
int lineCount(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

TEST(ImportProgram, HelpPrintsTheUsageOnStandardOutput) {
    TempDir temp;
    for (const char* flag : {"--help", "-h"}) {
        const ProgramRun r = runImport(temp, flag);
        EXPECT_EQ(r.status, 0) << flag;
        // rfind with position 0 can match at the very start or not at all, which makes it a prefix
        // test; later checks use the same form.
        EXPECT_EQ(r.out.rfind("usage: dravik-import INPUT -o OUTDIR", 0), 0u) << r.out;
        for (const char* option : {"--output", "--height", "--up", "--pelvis", "--action", "--verbose", "--tolerance"})
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
        EXPECT_EQ(r.err, "");
    }
}

TEST(ImportProgram, BadArgumentsPrintTheUsageOnStandardErrorWithStatus2) {
    TempDir temp;
    // The file exists but holds just a header. Status 2, not the 1 given for bad input, shows that
    // the arguments are judged first.
    const std::string in = temp.write("in.bvh", "HIERARCHY\n");
    const std::string o = " -o " + temp.file("out");
    // Later tests mark the other side of some limits: --height 0, --up z and --tolerance 0.1 are
    // accepted there, while -1, x and 0.2 are refused here.
    for (const std::string& args :
         {std::string(""), in, "-o " + temp.file("out"), in + o + " --height", in + o + " --height tall",
          in + o + " --height -1", in + o + " --height 1e38", in + o + " --height 1e-9", in + o + " --up x", in + o + " --action idle", in + o + " --action =Walk",
          in + o + " --frobnicate", in + " " + in + o, in + o + " --tolerance 0",
          in + o + " --tolerance 0.2"}) {
        const ProgramRun r = runImport(temp, args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("usage: dravik-import"), std::string::npos) << args;
        EXPECT_EQ(r.out, "") << args;
        // The cases share one temp folder, so a destination made by one case would also fail those
        // after it.
        EXPECT_FALSE(std::filesystem::exists(temp.file("out"))) << args;
    }
}

TEST(ImportProgram, BadInputIsOneLineNamingTheFileAndLeavesTheDestinationAlone) {
    TempDir temp;
    // An earlier import in the destination, which a failed import must keep.
    const std::string outDir = temp.file("out");
    std::filesystem::create_directories(outDir);
    // import.txt is where an import leaves its report, so the folder looks like an earlier result
    // and its text shows whether it was touched.
    std::ofstream(outDir + "/import.txt") << "earlier\n";
    // A folder with a model's extension: the path exists, but there is no file to read.
    std::filesystem::create_directories(temp.file("folder.glb"));
    // The length is given because the bytes include zeros; built from the pointer alone, the
    // string would end at the first one, after 5 bytes.
    std::string glbHeader("glTF\x02\x00\x00\x00\xff\xff\x00\x00", 12);
    // The write flag alone decides whether a file is made: missing.glb stays absent and folder.glb
    // stays the directory created above.
    struct Case {
        std::string file;
        std::string bytes;  // empty name: not written (missing, or a folder made above)
        bool write;
    };
    // The last case is well-formed JSON in which node 0 has child 1 and node 1 has child 0.
    // Parsing cannot reject it, and following children without a check would not end.
    const Case cases[] = {
        {"missing.glb", "", false},
        {"folder.glb", "", false},
        {"empty.glb", "", true},
        {"noise.glb", std::string("\x01\x02\x03 nothing we know", 20), true},
        {"words.txt", "just some words\n", true},
        {"truncated.glb", glbHeader, true},
        {"broken.gltf", "{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [", true},
        {"broken.bvh", "HIERARCHY\nROOT Hips\n{\n OFFSET 0 0\n", true},
        {"cycle.gltf",
         "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[{\"children\":[1]},{\"children\":[0]}],"
         "\"scenes\":[{\"nodes\":[0]}],\"scene\":0}",
         true},
    };
    for (const Case& k : cases) {
        const std::string path = temp.file(k.file);
        if (k.write) temp.write(k.file, k.bytes);
        const ProgramRun r = runImport(temp, path + " -o " + outDir);
        EXPECT_EQ(r.status, 1) << k.file << ": " << r.err;
        EXPECT_EQ(r.err.rfind("dravik-import: " + path + ": ", 0), 0u) << r.err;
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_EQ(slurp(outDir + "/import.txt"), "earlier\n") << k.file;
        // Nothing left beside it either.
        int entries = 0;
        // The scan covers the destination's parent, where a working folder named after "out" would
        // sit.
        for (const auto& e : std::filesystem::directory_iterator(temp.path()))
            if (e.path().filename().string().rfind(".out.import", 0) == 0) ++entries;
        EXPECT_EQ(entries, 0) << k.file;
    }
}

TEST(ImportProgram, AFolderOfSomeoneElsesFilesIsNotReplaced) {
    TempDir temp;
    const std::string outDir = temp.file("mine");
    std::filesystem::create_directories(outDir);
    std::ofstream(outDir + "/thesis.tex") << "precious\n";
    const ProgramRun r = runImport(temp, temp.write("in.bvh", "HIERARCHY\n") + " -o " + outDir);
    EXPECT_EQ(r.status, 1);
    // The input here is a bare header, which could itself earn status 1, so the message is what
    // ties the refusal to the destination.
    EXPECT_NE(r.err.find("not an earlier import"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(outDir + "/thesis.tex"), "precious\n");
}

// A link to a folder is not a folder to replace, named with a trailing
// slash or without: once "-o link/" replaced the link with a folder.
TEST(ImportProgram, ALinkToAFolderIsRefusedHoweverItIsNamed) {
    TempDir temp;
    const std::string folder = temp.file("elsewhere");
    std::filesystem::create_directories(folder);
    const std::string link = temp.file("link");
    std::filesystem::create_directory_symlink(folder, link);
    // With a trailing slash the system follows the link, so a check on the name as typed would see
    // a folder; the plain spelling can be recognised as a link.
    for (const std::string& named : {link, link + "/", link + "//"}) {
        SCOPED_TRACE(named);
        const ProgramRun r = runImport(temp, temp.write("in.bvh", "HIERARCHY\n") + " -o " + named);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("exists and is not a folder"), std::string::npos) << r.err;
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        // An empty target shows that nothing was written through the link either.
        EXPECT_TRUE(std::filesystem::is_empty(folder));
    }
}

// A small capture: two frames, Z up (taller along Z), 16 units tall.
const char* const kTinyBvh =
    "HIERARCHY\nROOT Hips\n{\n OFFSET 0 0 0\n CHANNELS 6 Xposition Yposition Zposition Zrotation Yrotation Xrotation\n"
    " JOINT Leg\n {\n  OFFSET 0 0 -5\n  CHANNELS 3 Zrotation Yrotation Xrotation\n"
    "  End Site\n  {\n   OFFSET 0 0 -5\n  }\n }\n"
    " JOINT Head\n {\n  OFFSET 0 0 5\n  CHANNELS 3 Zrotation Yrotation Xrotation\n"
    "  End Site\n  {\n   OFFSET 0 0 1\n  }\n }\n}\n"
    "MOTION\nFrames: 2\nFrame Time: 0.5\n0 0 10 0 0 0 0 0 0 0 0 0\n0 1 10 0 0 0 30 0 0 0 0 0\n";

// Returns the first line beginning with start, without its newline, or an empty string. The search
// needs a newline before it, so the report's first line is not found. In "a\nscale: 1\nb",
// "scale:" matches at 1, the next newline is at 10, and 10 - 1 - 1 = 8 characters are returned.
std::string reportLine(const std::string& report, const std::string& start) {
    const size_t at = report.find("\n" + start);
    return at == std::string::npos ? "" : report.substr(at + 1, report.find('\n', at + 1) - at - 1);
}

TEST(ImportProgram, ImportsACaptureReplacingAnEarlierImportWithTheOptionsApplied) {
    TempDir temp;
    const std::string input = temp.write("tiny.bvh", kTinyBvh);
    const std::string outDir = temp.file("out");
    ProgramRun r = runImport(temp, input + " -o " + outDir + " --verbose");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* step : {"read", "skeleton", "skin", "clips", "write", "total"})
        EXPECT_NE(r.out.find(step), std::string::npos) << step << " timed in " << r.out;
    std::string report = slurp(outDir + "/import.txt");
    EXPECT_NE(reportLine(report, "height:").find("-> 1.8"), std::string::npos) << report;
    EXPECT_EQ(reportLine(report, "pelvis:"), "pelvis: 'Hips' (by its name)");
    // A marker that no import makes: it survives if the second run merges into the folder instead
    // of replacing it.
    std::filesystem::create_directories(outDir + "/stale");

    // Again, over the first: source units kept, Z up as the option says, the
    // clip mapped by name.
    r = runImport(temp, input + " -o " + outDir + " --height 0 --up z --action idle=tiny");
    ASSERT_EQ(r.status, 0) << r.err;
    // Without --verbose a successful run prints nothing, unlike the timed steps above.
    EXPECT_EQ(r.out, "");
    report = slurp(outDir + "/import.txt");
    EXPECT_EQ(reportLine(report, "scale:"), "scale: 1") << report;
    // Z up, -Y front: x stays, -y becomes the front.
    EXPECT_EQ(reportLine(report, "axis change"), "axis change (source -> +Y up, +Z front): [1 0 0; 0 0 1; 0 -1 0]");
    // The 16 comes from the offsets along Z: the leg's end is at -5 - 5 = -10 and the head's end
    // at 5 + 1 = 6.
    EXPECT_NE(reportLine(report, "height:").find("16 source units in the bind pose -> 16 (source units kept)"),
              std::string::npos)
        << report;
    EXPECT_EQ(reportLine(report, "action: idle"), "action: idle = 'tiny' (--action)") << report;
    EXPECT_FALSE(std::filesystem::exists(outDir + "/stale")) << "the earlier folder is replaced whole";
    for (const char* file :
         {"dravik.xml", "character.skel", "skin.png", "character.rep.xml", "tiny.anim", "Tahoma.bmp", "tahoma.dat"})
        EXPECT_TRUE(std::filesystem::exists(outDir + "/" + file)) << file;
    int leftovers = 0;
    // Broader than the earlier leftover check: here an entry beginning with a dot counts whatever
    // follows.
    for (const auto& e : std::filesystem::directory_iterator(temp.path()))
        if (e.path().filename().string()[0] == '.') ++leftovers;
    EXPECT_EQ(leftovers, 0) << "no temporary folder left beside it";
}

// A capture whose leg flicks 5 degrees every frame (100 frames a second):
// read at the loosest tolerance, the resampled clip misses the flicks.
std::string flickeringBvh() {
    std::string bvh =
        "HIERARCHY\nROOT Hips\n{\n OFFSET 0 0 0\n CHANNELS 6 Xposition Yposition Zposition Zrotation Yrotation "
        "Xrotation\n JOINT Leg\n {\n  OFFSET 0 -5 0\n  CHANNELS 3 Zrotation Yrotation Xrotation\n"
        "  End Site\n  {\n   OFFSET 0 -10 0\n  }\n }\n}\nMOTION\nFrames: 40\nFrame Time: 0.01\n";
    // Six values for the hips, then three for the leg, whose Z rotation is 0 on even frames and 5
    // on odd ones. The loop's 40 must match the "Frames: 40" in the header.
    for (int f = 0; f < 40; ++f) bvh += std::string("0 15 0 0 0 0 ") + (f % 2 ? "5" : "0") + " 0 0\n";
    return bvh;
}

TEST(ImportProgram, WhatTheFolderCannotPlayAsTheSourceIsOneLineOnStandardError) {
    TempDir temp;
    // A morph animation whose mesh lost its targets: the weights channel is
    // all the formats cannot hold, and is dropped.
    const std::string morph = std::string(DRAVIK_TEST_DATA_DIR) + "/gltf/SimpleMorph/";
    std::string untargeted = gltf_test::readText(morph + "SimpleMorph.gltf");
    // Renaming the key keeps the JSON valid while the mesh no longer declares targets; the
    // animation's weights channel stays in place.
    gltf_test::replaceOnce(untargeted, "\"targets\":[", "\"untargeted\":[");
    // The edited glTF lives in temp and names its buffers by relative path, so they must be copied
    // beside it.
    for (const char* bin : {"simpleMorphGeometry.bin", "simpleMorphAnimation.bin"})
        temp.write(bin, gltf_test::readText(morph + bin));
    struct Case {
        std::string input, options;
        std::string says;  // after "dravik-import: INPUT: warning: "; empty: nothing on standard error
    };
    // The second and third cases read the same capture, written while the second is built. The
    // tolerance is the one difference, so it must account for the warning.
    const Case cases[] = {
        {std::string(DRAVIK_TEST_DATA_DIR) + "/gltf/CesiumMan/CesiumMan.glb", "", ""},
        {temp.write("flicker.bvh", flickeringBvh()), "", ""},
        {temp.file("flicker.bvh"), " --tolerance 0.1",
         "1 of 1 clip cannot play as the source does; clip 'flicker' strays up to "},
        {temp.write("untargeted.gltf", untargeted), "",
         "1 of 1 clip cannot play as the source does; clip 'clip0' strays up to 0 of the height (dropped morph "
         "weights of joint 0 (unnamed)); see import.txt\n"},
    };
    for (const Case& k : cases) {
        // All cases share one destination, each import replacing the one before, so the report
        // read below belongs to the current case.
        const std::string outDir = temp.file("out");
        const ProgramRun r = runImport(temp, k.input + " -o " + outDir + k.options);
        ASSERT_EQ(r.status, 0) << k.input << k.options << ": " << r.err;
        const std::string report = slurp(outDir + "/import.txt");
        // Compares two truths: the report must hold a clip warning exactly when the case expects
        // one on standard error.
        EXPECT_EQ(report.find("warning: clip '") != std::string::npos, !k.says.empty()) << report;
        if (k.says.empty()) {
            EXPECT_EQ(r.err, "") << k.input << k.options;
            continue;
        }
        EXPECT_EQ(lineCount(r.err), 1) << r.err;
        // A prefix match, because the flicker case leaves the measured distance open; the next
        // check covers how the line ends.
        EXPECT_EQ(r.err.rfind("dravik-import: " + k.input + ": warning: " + k.says, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("; see import.txt\n"), std::string::npos) << r.err;
    }
}

}  // namespace
