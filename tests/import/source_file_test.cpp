// The checks every front end makes of its file before reading it.
#include "import/source_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

TEST(SourceFile, TakesARegularFileWholeAndRefusesAnythingElseWithItsReason) {
    TempDir dir;
    const std::string pipe = dir.file("pipe.glb");
    // Opening a named pipe for reading blocks until a writer appears, so a reader that opened it
    // plainly would hang here instead of returning its reason.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Sparse: refused by its size before a byte of it is read.
    const std::string huge = dir.write("huge.glb", "glTF");
    std::filesystem::resize_file(huge, kMaxSourceFileBytes + 1);
    struct Case {
        const char* what;
        std::string path;
        const char* reason;
        // What isRegularSourceFile must answer. It judges the kind of file and not its size, so
        // the oversized file is true here although reading it is refused.
        bool regular;
    } cases[] = {
        {"no file", dir.file("missing.glb"), "cannot be opened: No such file or directory", false},
        {"a folder", dir.path(), "not a regular file", false},
        {"a named pipe nobody writes to", pipe, "not a regular file", false},
        {"a file larger than 1 GiB", huge, "larger than 1 GiB", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileBytes bytes;
        std::string reason;
        EXPECT_FALSE(readSourceFile(c.path, bytes, reason));
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(isRegularSourceFile(c.path), c.regular);
    }
    FileBytes bytes;
    std::string reason;
    const std::string good = dir.write("good.bvh", "HIERARCHY\n");
    ASSERT_TRUE(readSourceFile(good, bytes, reason)) << reason;
    EXPECT_TRUE(isRegularSourceFile(good));
    ASSERT_EQ(bytes.size, 10u);
    // The string is built without a length, so this also needs a zero byte after the ten that size
    // counts: nine letters and the newline.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data.get())), "HIERARCHY\n");
}

}  // namespace
