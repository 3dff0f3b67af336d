/*
 * Checks reading whole files into memory and opening them as descriptors or streams: regular files
 * are accepted, while pipes, devices, folders and absent paths are refused. Each test works in its
 * own temporary folder. Calls that could block on a pipe run under a five-second limit, so that a
 * hang shows up as a failed expectation.
 */
#include "core/file_bytes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "support/named_pipe.h"
#include "support/temp_dir.h"

using std::chrono::milliseconds;

TEST(FileBytes, ReadsARegularFileWholeWithOneZeroAfterIt) {
    TempDir dir;
    // The explicit length keeps the embedded zero; built from the literal alone, the string would
    // end after "ab".
    const std::string path = dir.write("five.bin", std::string("ab\0cd", 5));
    FileBytes file;
    ASSERT_TRUE(readFileBytes(path, file));
    ASSERT_EQ(file.size, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data.get()), 5), std::string("ab\0cd", 5));
    EXPECT_EQ(file.data[5], 0);
    FileBytes empty;
    ASSERT_TRUE(readFileBytes(dir.write("empty.bin", ""), empty));
    EXPECT_EQ(empty.size, 0u);
    // Even an empty file yields one readable byte, the closing zero, so data is not null here.
    EXPECT_EQ(empty.data[0], 0);
    FileBytes tooLong;
    // The limit is inclusive: five bytes are refused at 4 and accepted at 5.
    EXPECT_FALSE(readFileBytes(path, tooLong, 4));
    EXPECT_TRUE(readFileBytes(path, tooLong, 5));
}

// Nothing that is not a regular file is read, and nothing waits on a pipe:
// a pipe without a writer would block an ordinary open forever.
TEST(FileBytes, RefusesPipesDevicesFoldersAndMissingFilesAtOnce) {
    TempDir dir;
    NamedPipe pipe(dir.file("pipe"));
    ASSERT_TRUE(pipe.valid());
    const std::string regular = dir.write("regular.txt", "text");
    const std::string refused[] = {pipe.path(), "/dev/null", "/dev/zero", dir.path(), dir.file("absent")};
    for (const std::string& path : refused) {
        EXPECT_TRUE(finishesWithin(
            milliseconds(5000),
            [&] {
                FileBytes file;
                EXPECT_FALSE(readFileBytes(path, file)) << path;
                EXPECT_EQ(openRegularFile(path), -1) << path;
                EXPECT_EQ(openRegularFileStream(path), nullptr) << path;
            },
            {&pipe}))
            << path << " kept the reader waiting";
    }
    const int fd = openRegularFile(regular);
    ASSERT_GE(fd, 0);
    char bytes[8] = {};
    // The buffer is larger than the file, so a count of 4 shows that reading starts at the first
    // byte and stops at the end.
    EXPECT_EQ(::read(fd, bytes, sizeof bytes), 4);
    ::close(fd);
    std::FILE* stream = openRegularFileStream(regular);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, stream), 4u);
    std::fclose(stream);
}

// A link is followed: what counts is the file it names.
TEST(FileBytes, ALinkCountsAsWhatItNames) {
    TempDir dir;
    NamedPipe pipe(dir.file("pipe"));
    ASSERT_TRUE(pipe.valid());
    const std::string regular = dir.write("regular.txt", "text");
    ASSERT_EQ(::symlink(regular.c_str(), dir.file("to_regular").c_str()), 0);
    ASSERT_EQ(::symlink(pipe.path().c_str(), dir.file("to_pipe").c_str()), 0);
    FileBytes file;
    EXPECT_TRUE(readFileBytes(dir.file("to_regular"), file));
    EXPECT_TRUE(finishesWithin(
        milliseconds(5000), [&] { EXPECT_FALSE(readFileBytes(dir.file("to_pipe"), file)); }, {&pipe}));
}
