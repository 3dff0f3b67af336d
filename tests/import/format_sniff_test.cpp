// Which front end a file goes to: by its content, the extension only
// breaking a tie.
#include "import/format_sniff.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

TEST(FormatSniff, TheContentDecidesAndTheExtensionOnlyBreaksATie) {
    struct Case {
        std::string head, path;
        InputFormat expected;
    };
    // The glTF row gives its length, 8, because its head holds zero bytes: built from the bare
    // literal, the string would end at the first one and lose the last three bytes.
    const Case cases[] = {
        {std::string("glTF\x02\0\0\0", 8), "a.bvh", InputFormat::GltfBinary},  // the magic wins over the name
        {"{\n  \"asset\": {\"version\": \"2.0\"}}", "a.json", InputFormat::GltfJson},
        {"{\"scenes\": []}", "a.gltf", InputFormat::GltfJson},  // "asset" not seen: the name breaks the tie
        {"{\"scenes\": []}", "a.json", InputFormat::Unknown},
        {"\xEF\xBB\xBF  HIERARCHY\nROOT Hips", "take.txt", InputFormat::Bvh},
        {"Kaydara FBX Binary  \0\x1a\0", "a.glb", InputFormat::FbxBinary},
        {"; FBX 7.4.0 project file\n", "a.fbx", InputFormat::FbxAscii},
        {"<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"x\">", "a.xml", InputFormat::Collada},
        {"<?xml version=\"1.0\"?>\n<library/>", "a.dae", InputFormat::Collada},
        {"<?xml version=\"1.0\"?>\n<library/>", "a.xml", InputFormat::Unknown},
        {"HIERARCH", "a.bvh", InputFormat::Unknown},  // a name is not enough
        {"just words", "a.glb", InputFormat::Unknown},
    };
    // A failed row prints its path and head, and the loop goes on, so one run shows every wrong
    // row.
    for (const Case& c : cases) EXPECT_EQ(sniffBytes(c.head, c.path), c.expected) << c.path << ": " << c.head;
}

TEST(FormatSniff, RefusesWhatIsNotARegularFileOrIsEmpty) {
    TempDir temp;
    InputFormat format;
    std::string reason;
    // Each refusal checks its own reason: a folder, a file with no bytes and a path where nothing
    // was written must stay distinguishable to the caller.
    EXPECT_FALSE(sniffFormat(temp.path(), format, reason));
    EXPECT_EQ(reason, "not a regular file");
    EXPECT_FALSE(sniffFormat(temp.write("empty.glb", ""), format, reason));
    EXPECT_EQ(reason, "the file is empty");
    EXPECT_FALSE(sniffFormat(temp.file("missing.glb"), format, reason));
    EXPECT_EQ(reason, "cannot open the file");
    // This has to be an ASSERT: format starts without a value, and the next line may read it only
    // after sniffFormat has returned true.
    ASSERT_TRUE(sniffFormat(temp.write("m.bvh", "HIERARCHY\n"), format, reason));
    EXPECT_EQ(format, InputFormat::Bvh);
}

}  // namespace
