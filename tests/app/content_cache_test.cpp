/*
 * Checks where imported content is cached, which importer program is chosen and when
 * openThroughCache runs it. The tests that touch files work in a temporary folder of their own,
 * and the fixture writes small shell scripts that act as the importer and append their arguments
 * to one log. Reading that log back shows how often the importer ran and with what, while the
 * returned outcome, folder and error show what the cache made of it. The content folder is named
 * after the SHA-256 of the source's bytes, so the file's name plays no part in a reuse.
 */
#include "app/content_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/sha256.h"
#include "support/temp_dir.h"

namespace {

// A file that cannot be opened reads as an empty string, not as an error; the last test relies on
// this, since a log that was never written must compare equal to "".
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ContentCacheRoot, XdgCacheHomeFirstThenHomeOnlyAbsolutePaths) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* root;
    };
    const Case cases[] = {
        {"/var/cache/me", "/home/me", "/var/cache/me/dravik"},
        {nullptr, "/home/me", "/home/me/.cache/dravik"},
        {"", "/home/me", "/home/me/.cache/dravik"},
        {"relative/cache", "/home/me", "/home/me/.cache/dravik"},
        {nullptr, "relative", ""},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(contentCacheRoot(c.xdg, c.home), c.root)
            << (c.xdg ? c.xdg : "(unset)") << " | " << (c.home ? c.home : "(unset)");
}

TEST(ImporterBeside, TheInstalledNeighbourFirstThenTheBuildTreesTool) {
    // The steps build on one folder: no tool, a tool without the execute bit, the same tool made
    // executable, then a second one next to the viewer. The build tree's tool is still there at
    // the end, so the last check shows the order of preference.
    TempDir dir;
    const std::string viewer = dir.write("dravik", "");
    EXPECT_EQ(importerBeside(viewer), "") << "none there";
    ASSERT_EQ(mkdir(dir.file("tools").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("tools/import").c_str(), 0755), 0);
    const std::string built = dir.write("tools/import/dravik-import", "#!/bin/sh\n");
    EXPECT_EQ(importerBeside(viewer), "") << "not executable";
    ASSERT_EQ(chmod(built.c_str(), 0755), 0);
    EXPECT_EQ(importerBeside(viewer), built);
    const std::string installed = dir.write("dravik-import", "#!/bin/sh\n");
    ASSERT_EQ(chmod(installed.c_str(), 0755), 0);
    EXPECT_EQ(importerBeside(viewer), installed);
}

// A stand-in for dravik-import: it logs each call, then does what body says
// with $1 the source and $3 the output folder.
class ContentCacheTest : public ::testing::Test {
protected:
    // Writes a new numbered script on each call, so a test can use several without one replacing
    // another. The log line comes before body, so a run that fails or kills itself is still
    // recorded.
    std::string importer(const std::string& body) {
        const std::string path = dir.write("importer-" + std::to_string(++importers_), "#!/bin/sh\n"
                                           "echo \"$@\" >> " + log() + "\n" + body);
        EXPECT_EQ(chmod(path.c_str(), 0755), 0);
        return path;
    }
    // What the real importer leaves once it is done.
    static constexpr const char* kWrites =
        "mkdir -p \"$3\" && echo report > \"$3/import.txt\" && echo '<actor/>' > \"$3/dravik.xml\"\n";
    std::string log() const { return dir.file("calls.log"); }
    std::string root() const { return dir.file("cache/dravik"); }

    TempDir dir;
    int importers_ = 0;
};

TEST_F(ContentCacheTest, ImportsOnceIntoTheFolderOfTheContentsHashThenReusesIt) {
    const std::string model = dir.write("walker.glb", "glTF bytes");
    std::string hash, error;
    ASSERT_TRUE(sha256OfFile(model, hash, error));
    const std::string tool = importer(kWrites);

    const CachedContent first = openThroughCache(model, tool, root());
    ASSERT_EQ(first.outcome, CachedContent::Outcome::Imported) << first.error;
    EXPECT_EQ(first.folder, root() + "/" + hash);
    // With the source as $1 and -o as $2, the folder arrives as $3, which is where kWrites puts
    // its files.
    EXPECT_EQ(readText(log()), model + " -o " + first.folder + "\n");

    // The same bytes under another name, from anywhere: no second import.
    const std::string copy = dir.write("copy-of-walker.glb", "glTF bytes");
    for (const std::string& again : {model, copy}) {
        const CachedContent next = openThroughCache(again, tool, root());
        EXPECT_EQ(next.outcome, CachedContent::Outcome::Reused) << again;
        EXPECT_EQ(next.folder, first.folder);
    }
    EXPECT_EQ(readText(log()), model + " -o " + first.folder + "\n") << "called once";

    // Changed bytes are other content.
    const std::string changed = dir.write("walker.glb", "glTF bytes, edited");
    // The path is the same as at first, but other bytes give another hash and so another folder.
    const CachedContent edited = openThroughCache(changed, tool, root());
    EXPECT_EQ(edited.outcome, CachedContent::Outcome::Imported);
    EXPECT_NE(edited.folder, first.folder);
}

TEST_F(ContentCacheTest, ARelativeNameStartingWithADashIsNotTakenForAnOption) {
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    // The name has to be relative to start with a dash, so the test moves into the folder. It
    // moves back before its checks, since the working directory belongs to the whole process.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    dir.write("-o.glb", "bytes");
    const CachedContent content = openThroughCache("-o.glb", importer(kWrites), root());
    ASSERT_EQ(chdir(before), 0);
    EXPECT_EQ(content.outcome, CachedContent::Outcome::Imported) << content.error;
    // The leading ./ is what keeps the importer from reading -o.glb as an option.
    EXPECT_EQ(readText(log()), "./-o.glb -o " + content.folder + "\n");
}

// An earlier import that did not finish (its folder lacks the report) is
// imported again; the importer replaces it.
TEST_F(ContentCacheTest, AnIncompleteFolderIsImportedAgain) {
    const std::string model = dir.write("walker.glb", "bytes");
    std::string hash, error;
    ASSERT_TRUE(sha256OfFile(model, hash, error));
    // Leaves dravik.xml without import.txt: the content file alone must not count as a finished
    // import.
    ASSERT_EQ(system(("mkdir -p " + root() + "/" + hash + " && echo x > " + root() + "/" + hash + "/dravik.xml").c_str()),
              0);
    EXPECT_EQ(openThroughCache(model, importer(kWrites), root()).outcome, CachedContent::Outcome::Imported);
}

TEST_F(ContentCacheTest, WhatTheImporterDoesNotFinishIsRefusedOrFailed) {
    const std::string model = dir.write("broken.glb", "not a model");
    struct Case {
        const char* what;
        const char* body;
        CachedContent::Outcome outcome;
        const char* error;  // part of the error, for Failed
    };
    // None of these scripts writes to $3, and all rows share one model and so one hash; a failed
    // run must not make the next one come back as Reused.
    const Case cases[] = {
        {"refused, status 1", "echo \"dravik-import: $1: not a file this tool reads\" >&2; exit 1\n",
         CachedContent::Outcome::Refused, ""},
        {"bad arguments, status 2", "exit 2\n", CachedContent::Outcome::Failed, "ended with status 2"},
        {"killed", "kill -9 $$\n", CachedContent::Outcome::Failed, "ended by signal 9"},
        {"success without content", "exit 0\n", CachedContent::Outcome::Failed, "wrote no content"},
    };
    for (const Case& c : cases) {
        const CachedContent content = openThroughCache(model, importer(c.body), root());
        EXPECT_EQ(content.outcome, c.outcome) << c.what;
        // Searching for "" succeeds at position 0, so the Refused row accepts any error text.
        EXPECT_NE(content.error.find(c.error), std::string::npos) << c.what << ": " << content.error;
    }
}

TEST_F(ContentCacheTest, NoImporterOrNoReadableFileOrNoCacheFolderFails) {
    const std::string model = dir.write("walker.glb", "bytes");
    const CachedContent noImporter = openThroughCache(model, "", root());
    EXPECT_EQ(noImporter.outcome, CachedContent::Outcome::Failed);
    EXPECT_NE(noImporter.error.find("dravik-import is not beside the viewer"), std::string::npos) << noImporter.error;

    const std::string tool = importer(kWrites);
    const CachedContent missing = openThroughCache(dir.file("missing.glb"), tool, root());
    EXPECT_EQ(missing.outcome, CachedContent::Outcome::Failed);
    EXPECT_NE(missing.error.find("cannot read " + dir.file("missing.glb")), std::string::npos) << missing.error;

    const CachedContent noRoot = openThroughCache(model, tool, "");
    EXPECT_EQ(noRoot.outcome, CachedContent::Outcome::Failed);
    EXPECT_NE(noRoot.error.find("no cache folder"), std::string::npos) << noRoot.error;

    // A file where the cache folder should be.
    dir.write("cache", "");
    // root() lies below this plain file, so the folder cannot be created.
    const CachedContent blocked = openThroughCache(model, tool, root());
    EXPECT_EQ(blocked.outcome, CachedContent::Outcome::Failed);
    EXPECT_NE(blocked.error.find("cannot make"), std::string::npos) << blocked.error;
    // The script in tool would have logged a call, so an empty log shows that each failure came
    // before any start.
    EXPECT_EQ(readText(log()), "") << "the importer never ran";
}

}  // namespace
