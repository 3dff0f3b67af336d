// COLLADA files in the encodings and spacing real exporters write: UTF-16
// either way round, with or without a byte-order mark, UTF-8 with one, and
// numbers padded with white space, all read as the plain file is.
#include "import/collada_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "import/assimp_reader.h"
#include "import/import_run.h"
#include "support/temp_dir.h"

namespace {

std::string riggedSimple() {
    std::ifstream in(std::string(DRAVIK_TEST_DATA_DIR) + "/collada/RiggedSimple.dae", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// UTF-8 text as UTF-16 code units, each as two bytes in the order asked.
std::string utf16(const std::string& utf8, bool bigEndian) {
    std::string out;
    auto unit = [&](uint32_t u) {
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        out += bigEndian ? std::string{high, low} : std::string{low, high};
    };
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        uint32_t code = c;
        size_t length = 1;
        if (c >= 0xF0) code = c & 0x07, length = 4;
        else if (c >= 0xE0) code = c & 0x0F, length = 3;
        else if (c >= 0xC0) code = c & 0x1F, length = 2;
        for (size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        if (code >= 0x10000) {
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code);
        }
    }
    return out;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

ImportCharacter readOrFail(const std::string& path) {
    ImportCharacter c;
    std::string reason;
    EXPECT_TRUE(readAssimpCharacter(path, ImportReadOptions{}, c, reason)) << path << ": " << reason;
    return c;
}

bool hasNote(const ImportCharacter& c, const std::string& part) {
    for (const std::string& n : c.notes)
        if (n.find(part) != std::string::npos) return true;
    return false;
}

TEST(ColladaText, EncodingsAndPaddedNumbersReadAsThePlainFile) {
    const std::string plainText = riggedSimple();
    ASSERT_FALSE(plainText.empty());
    // assimp 5.2 refuses a real number with white space before it, as in a
    // <color> written "  0.2796354 0.64 0.2109439 1  ".
    std::string padded = plainText;
    replaceAll(padded, "<color sid=\"diffuse\">0.2796354 0.64 0.2109439 1</color>",
               "<color sid=\"diffuse\">  0.2796354 0.64 0.2109439 1  </color>");
    replaceAll(padded, "count=\"288\">", "count=\"288\">\n    ");
    ASSERT_NE(padded, plainText);
    std::string named16 = plainText;
    replaceAll(named16, "encoding=\"utf-8\"", "encoding=\"UTF-16\"");
    struct Case {
        const char* what;
        std::string bytes;
        const char* note;
    };
    const std::vector<Case> cases = {
        {"UTF-16 little endian with a mark", "\xFF\xFE" + utf16(named16, false), "UTF-16 little endian, read"},
        {"UTF-16 big endian with a mark", "\xFE\xFF" + utf16(named16, true), "UTF-16 big endian, read"},
        {"UTF-16 little endian without a mark", utf16(plainText, false), "little endian without a byte-order mark"},
        {"UTF-16 big endian without a mark", utf16(plainText, true), "big endian without a byte-order mark"},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + plainText, "UTF-8 with a byte-order mark"},
        {"numbers padded with white space", padded, "white space cut from around"},
        {"padded, in UTF-16", "\xFF\xFE" + utf16(padded, false), "white space cut from around"},
    };
    TempDir dir;
    const ImportCharacter plain = readOrFail(dir.write("plain.dae", plainText));
    ASSERT_EQ(plain.joints.size(), 2u);
    ASSERT_EQ(plain.materials.size(), 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ImportCharacter read = readOrFail(dir.write("case.dae", c.bytes));
        EXPECT_TRUE(hasNote(read, c.note));
        ASSERT_EQ(read.joints.size(), plain.joints.size());
        for (size_t j = 0; j < plain.joints.size(); ++j) {
            EXPECT_EQ(read.joints[j].name, plain.joints[j].name);
            EXPECT_EQ(read.joints[j].inverseBind, plain.joints[j].inverseBind);
        }
        ASSERT_EQ(read.vertices.size(), plain.vertices.size());
        for (size_t v = 0; v < plain.vertices.size(); ++v)
            ASSERT_EQ(read.vertices[v].position, plain.vertices[v].position) << v;
        ASSERT_EQ(read.materials.size(), 1u);
        EXPECT_EQ(read.materials[0].baseColor, plain.materials[0].baseColor);
        ASSERT_EQ(read.clips.size(), plain.clips.size());
    }
    // dravik-import tells the formats by their text too.
    const ImportRun run = runDravikImport(dir.write("utf16.dae", utf16(plainText, true)), dir.file("out"));
    EXPECT_EQ(run.status, 0) << run.err;
}

TEST(ColladaText, ConvertsEveryCharacterAndRefusesBrokenUtf16) {
    // A name with an accented letter and one beyond the 16-bit plane.
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><COLLADA><node name=\"Jos\xC3\xA9\xF0\x9F\x92\x83\">"
                             " 1 2 </node></COLLADA>";
    const std::string le = "\xFF\xFE" + utf16(text, false);
    ColladaText out;
    std::string reason;
    ASSERT_TRUE(normaliseColladaText(reinterpret_cast<const unsigned char*>(le.data()), le.size(), out, reason)) << reason;
    EXPECT_EQ(out.utf8,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><COLLADA><node name=\"Jos\xC3\xA9\xF0\x9F\x92\x83\">1 2</node>"
              "</COLLADA>");
    const std::vector<std::pair<const char*, std::string>> broken = {
        {"cut in half", le.substr(0, le.size() - 1)},
        {"a lone high surrogate", "\xFF\xFE" + utf16("<a>", false) + std::string("\x3D\xD8", 2) + utf16("</a>", false)},
        {"a lone low surrogate", "\xFE\xFF" + utf16("<a>", true) + std::string("\xDC\x00", 2) + utf16("</a>", true)},
    };
    for (const auto& [what, bytes] : broken) {
        SCOPED_TRACE(what);
        ColladaText refused;
        std::string why;
        EXPECT_FALSE(
            normaliseColladaText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), refused, why));
        EXPECT_NE(why.find("UTF-16"), std::string::npos) << why;
    }
    // Text that is not numbers keeps its white space; a comment's too.
    const std::string kept = "<a> name </a><b>  1e3 -2 </b><c> </c><!-- 3 -->";
    ASSERT_TRUE(normaliseColladaText(reinterpret_cast<const unsigned char*>(kept.data()), kept.size(), out, reason));
    EXPECT_EQ(out.utf8, "<a> name </a><b>1e3 -2</b><c> </c><!-- 3 -->");
}

TEST(ColladaNames, AnUnnamedNodeOrJointIsNamedByItsIndex) {
    // The armature node without a name or an id, which assimp names
    // "$ColladaAutoName$_0" for itself, given a transform that is not finite.
    std::string text = riggedSimple();
    replaceAll(text, "<node id=\"Armature\" name=\"Armature\" type=\"NODE\">",
               "<node type=\"NODE\"><matrix sid=\"transform\">1 0 0 0 0 1 0 0 0 0 1 inf 0 0 0 1</matrix>");
    TempDir dir;
    ImportCharacter c;
    std::string reason;
    EXPECT_FALSE(readAssimpCharacter(dir.write("unnamed.dae", text), ImportReadOptions{}, c, reason));
    EXPECT_EQ(reason, "node 1 (unnamed) has a transform that is not finite");
    // An unnamed joint: assimp 5.2 names its bone and its node apart, so the
    // bone finds no node; the refusal names the bone by its index.
    std::string joint = riggedSimple();
    replaceAll(joint, "<node id=\"Bone_001\" name=\"Bone.001\" sid=\"Bone_001\" type=\"JOINT\">",
               "<node sid=\"Bone_001\" type=\"JOINT\">");
    EXPECT_FALSE(readAssimpCharacter(dir.write("joint.dae", joint), ImportReadOptions{}, c, reason));
    EXPECT_EQ(reason, "bone 1 (unnamed) of mesh 0 names no node of the scene");
    // An animated node under the name assimp gives unnamed nodes, with a key
    // that is not finite.
    std::string keyed = riggedSimple();
    replaceAll(keyed, "<node id=\"Bone\" name=\"Bone\" sid=\"Bone\" type=\"JOINT\">",
               "<node id=\"Bone\" name=\"$ColladaAutoName$_9\" sid=\"Bone\" type=\"JOINT\">");
    replaceAll(keyed, "count=\"48\">1 0 0 0 ", "count=\"48\">1 0 0 inf ");
    EXPECT_FALSE(readAssimpCharacter(dir.write("keyed.dae", keyed), ImportReadOptions{}, c, reason));
    EXPECT_EQ(reason, "clip \"animation\": a translation key of node 3 (unnamed) is not finite");
}

}  // namespace
