/*
 * Checks SHA-256 digests in three ways: against known vectors, with one message split into pieces,
 * and through a file on disk. The last two compare with the digest of the same bytes hashed in one
 * go, so they lean on the vectors being right.
 */
#include "core/sha256.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "support/temp_dir.h"

namespace {

std::string sha256Of(const std::string& bytes) {
    Sha256 hash;
    hash.add(bytes.data(), bytes.size());
    return hash.finishHex();
}

// The published test vectors, and lengths either side of the padding's
// block boundaries (55, 56 and 64 bytes).
TEST(Sha256, MatchesTheStandardsVectors) {
    struct Case {
        std::string message;
        const char* digest;
    };
    // Padding adds one marker byte and an 8-byte length: 55 + 1 + 8 fills one 64-byte block
    // exactly, while 56 bytes spill into a second.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) EXPECT_EQ(sha256Of(c.message), c.digest) << c.message.size() << " bytes";
}

// Fed in pieces of any sizes, the digest is the one of the whole.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    std::string message;
    for (int i = 0; i < 300; ++i) message += static_cast<char>(i * 7 + 3);
    const std::string whole = sha256Of(message);
    // Sizes around 64 leave a block partly filled between calls, and 129 spans two blocks and a
    // byte. The last piece is shorter: 129, 129, then 42.
    for (size_t piece : {1u, 3u, 63u, 64u, 65u, 129u}) {
        Sha256 hash;
        for (size_t at = 0; at < message.size(); at += piece)
            hash.add(message.data() + at, std::min(piece, message.size() - at));
        EXPECT_EQ(hash.finishHex(), whole) << "pieces of " << piece;
    }
}

TEST(Sha256OfFile, HashesARegularFileAndRefusesOtherKinds) {
    TempDir dir;
    // Longer than one read, so the file is hashed in several pieces.
    std::string bytes(200000, '\0');
    // i * 31 alone repeats every 256 bytes; the i / 977 term shifts the pattern, so chunks read
    // twice or out of order would change the digest.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 977);
    const std::string file = dir.write("model.glb", bytes);
    std::string hex, error;
    ASSERT_TRUE(sha256OfFile(file, hex, error)) << error;
    EXPECT_EQ(hex, sha256Of(bytes));

    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test
    // instead of failing.
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    for (const std::string& other : {dir.path(), dir.file("pipe"), dir.file("missing")}) {
        // Cleared each time so that a message left by the previous path cannot satisfy the check.
        error.clear();
        EXPECT_FALSE(sha256OfFile(other, hex, error)) << other;
        EXPECT_FALSE(error.empty()) << other;
    }
}

}  // namespace
