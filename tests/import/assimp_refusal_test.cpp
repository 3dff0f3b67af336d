/*
 * Feeds the assimp-backed character reader input it must turn down, and checks that a refusal
 * comes back as false plus a short reason instead of a crash, a runaway allocation or stray
 * output. Bad files are made at run time in a temporary directory, either by changing a detail of
 * a good FBX or COLLADA text, so that the reason can be tied to that detail, or from scratch.
 * Tables of cases run through a loop with shared checks. The other tests cover telling the format
 * from the leading bytes, outliving a crash inside assimp, the quiet log and the limit on joints,
 * and three of them also read sound files for contrast.
 */
#include <assimp/config.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stb_image_write.h>

#include "import/assimp_reader.h"
#include "import/assimp_test_support.h"
#include "import/reference_mesh.h"
#include "support/temp_dir.h"

namespace {

using namespace assimp_test;
using reference_mesh::fileText;

// Detection goes by content, not by file name. A text FBX counts with or without its leading
// comment line, while the binary signature has to be there in full: "Kaydara FBX" alone is not
// enough.
TEST(AssimpReaderFormat, TellsFbxAndColladaByTheirFirstBytes) {
    struct Case {
        // The binary FBX entry gives its length, 23, because the signature holds NUL bytes: 20
        // characters, then \0, \x1a and \0. Built from the bare literal, the string would end at
        // the first NUL.
        std::string bytes;
        // Empty means that the bytes are neither FBX nor COLLADA.
        std::string format;
    } cases[] = {
        {std::string("Kaydara FBX Binary  \0\x1a\0", 23), "FBX"},
        {"; FBX 7.4.0 project file\n; ----\nFBXHeaderExtension:  {\n", "FBX"},
        {"FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n", "FBX"},
        {"<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\">", "COLLADA"},
        {"glTF\x02\0\0\0", ""},
        {"{\"asset\":{\"version\":\"2.0\"}}", ""},
        {"HIERARCHY\nROOT Hips\n", ""},
        {"v 0 0 0\nv 1 0 0\n", ""},
        {"Kaydara FBX", ""},
    };
    // The size goes along with the pointer, so bytes behind a NUL are seen as well.
    for (const Case& c : cases)
        EXPECT_EQ(assimpFormatOf(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), c.format)
            << c.bytes;
}

// The variants start from a sound binary FBX or from the text of chainDae(), and are changed just
// enough to reach one check. The table further down pairs each file with a part of the reason it
// must give.
TEST(AssimpReaderRefusals, RefusesWhatIsNotAWholeSoundFbxOrColladaFileWithOneLine) {
    TempDir dir;
    const std::string sausage = fileText(dataPath("fbx/maya_game_sausage_7500_binary_wiggle.fbx"));
    const std::string dae = chainDae();
    std::string noSkin = dae;
    {
        // No controller instance and no animation: nothing to make a skeleton of.
        const size_t a = noSkin.find("<instance_controller");
        // The length of the closing tag is added so that the erased range takes the tag with it; a
        // leftover would make the file malformed XML and give a different reason.
        const size_t b = noSkin.find("</instance_controller>") + std::strlen("</instance_controller>");
        noSkin.erase(a, b - a);
        // Searched for after the first erase, because erasing shifts the offset of whatever lies
        // behind it. The range runs on to the end of the animation clips, so no clip is left
        // naming a removed animation.
        const size_t c = noSkin.find("<library_animations>");
        const size_t d = noSkin.find("</library_animation_clips>") + std::strlen("</library_animation_clips>");
        noSkin.erase(c, d - c);
    }
    std::string fewerLists = dae;
    // The list dropped is the empty one: 6 + 1 + 2 + 0 and 6 + 1 + 2 both make 9 joint and weight
    // pairs. The pairs still agree with the counts, so what remains wrong is having three lists
    // for four positions.
    replaceOnce(fewerLists, "<vertex_weights count=\"4\">", "<vertex_weights count=\"3\">");
    replaceOnce(fewerLists, "<vcount>6 1 2 0</vcount>", "<vcount>6 1 2</vcount>");
    // Places where assimp 5.2 reads past its arrays, or stops the process on
    // an assertion, unless they are checked first.
    std::string pastNumbers = dae;
    // Three entries of 19 numbers reach for 57, where three of 16 needed 48.
    replaceOnce(pastNumbers, "count=\"3\" stride=\"16\"", "count=\"3\" stride=\"19\"");
    std::string wordCount = dae;
    replaceOnce(wordCount, "id=\"skin-joints-array\" count=\"6\"", "id=\"skin-joints-array\" count=\"-\"");
    // Its first joint bears the name of the scene, which assimp gives the
    // node above everything.
    std::string rootBone = dae;
    replaceOnce(rootBone, "<node id=\"J0\" name=\"J0\"", "<node id=\"J0\" name=\"Scene\"");
    // Deep enough that parsing it recursively would overflow the stack.
    std::string deep = "<?xml version=\"1.0\"?><COLLADA version=\"1.4.1\">";
    for (int i = 0; i < 200000; ++i) deep += "<node>";
    for (int i = 0; i < 200000; ++i) deep += "</node>";
    deep += "</COLLADA>";
    // The same depth hidden from a byte scan: a UTF-8 lead byte that would
    // take the "<" after it (read byte by byte, it nests nothing), a
    // character reference that reaches across markup.
    std::string cutUtf8 = "<?xml version=\"1.0\"?><COLLADA version=\"1.4.1\">";
    // 0xDA opens a two-byte UTF-8 sequence, which "<" cannot complete. The expected reason is
    // therefore malformed XML, not the depth.
    for (int i = 0; i < 200000; ++i) cutUtf8 += "\xDA<<node>";
    std::string references = "<?xml version=\"1.0\"?><COLLADA version=\"1.4.1\">";
    for (int i = 0; i < 120000; ++i) references += "&#<#;<node>";
    std::string attributes = "<?xml version=\"1.0\"?><COLLADA version=\"1.4.1\"><node";
    // The running number keeps the attribute names distinct, since XML forbids repeating one
    // within an element. The file stays well-formed and is refused for the count of attributes.
    for (int i = 0; i < 90000; ++i) attributes += " a" + std::to_string(i) + "=''";
    attributes += "/></COLLADA>";
    // Sparse: refused by its size before a byte of it is read.
    const std::string hugeFile = dir.write("huge.fbx", "Kaydara FBX Binary  ");
    // One byte over the limit: 1073741824 + 1. The signature written at the front makes the file
    // pass for a binary FBX, so its size is what gives it away.
    std::filesystem::resize_file(hugeFile, (std::uintmax_t(1) << 30) + 1);
    struct Case {
        const char* what;
        // The files are written while this table is being initialised, so they all exist before
        // the loop starts. dir.file() on its own just names a path, which is how the missing file
        // stays missing.
        std::string path;
        const char* reason;  // a part of the expected line
    } cases[] = {
        {"an empty file", dir.write("empty.fbx", ""), "empty"},
        {"a folder", dir.path(), "not a regular file"},
        {"no file at all", dir.file("missing.dae"), "cannot be opened"},
        {"a file larger than 1 GiB", hugeFile, "larger than 1 GiB"},
        {"an OBJ file", dir.write("mesh.fbx", fileText(dataPath("fbx/blender_293_half_skinned.obj"))),
         "neither FBX nor COLLADA"},
        {"a binary FBX cut short", dir.write("short.fbx", sausage.substr(0, sausage.size() / 3)),
         "assimp cannot read it"},
        {"a COLLADA file cut short", dir.write("short.dae", dae.substr(0, dae.size() / 2)), "not well-formed XML"},
        {"a COLLADA file assimp cannot make sense of",
         dir.write("odd.dae",
                   "<?xml version=\"1.0\"?><COLLADA version=\"1.4.1\"><scene><instance_visual_scene "
                   "url=\"#none\"/></scene></COLLADA>"),
         "assimp cannot read it"},
        {"a joint matrix that is not a number", dir.write("nan.dae", chainDae("1 0 0 0 0 1 0 0 0 0 1 nan 0 0 0 1")),
         "not finite"},
        {"a weight naming a joint the skin does not have",
         dir.write("joint.dae", chainDae("1 0 0 0 0 1 0 0 0 0 1 1 0 0 0 1", "0 0 1 1 2 2 3 3 4 4 9 5 1 6 2 7 3 8")),
         "names a joint or weight it does not have"},
        {"a weight list shorter than its counts",
         dir.write("few.dae", chainDae("1 0 0 0 0 1 0 0 0 0 1 1 0 0 0 1", "0 0 1 1 2 2 3 3 4 4 5 5 1 6 2 7")),
         "not as long as its counts say"},
        {"an animation source read past its numbers", dir.write("past.dae", pastNumbers), "reads past its numbers"},
        {"an array count that is not a number", dir.write("count.dae", wordCount), "not a number"},
        {"fewer weight lists than positions", dir.write("lists.dae", fewerLists), "fewer weight lists"},
        {"no bones and no animation", dir.write("static.dae", noSkin), "no bones and no animated nodes"},
        {"a bone that is the scene's root node", dir.write("root.dae", rootBone), "is the scene's root node"},
        {"XML nested 200000 deep", dir.write("deep.dae", deep), "nests its XML deeper than 1024 levels"},
        {"XML nested deep behind cut UTF-8", dir.write("cut.dae", cutUtf8), "not well-formed XML"},
        {"XML nested deep behind character references", dir.write("refs.dae", references),
         "nests its XML deeper than 1024 levels"},
        {"an element of 90000 attributes", dir.write("wide.dae", attributes), "of more than 256 attributes"},
        {"UTF-8 cut by the end of the file", dir.write("end.dae", "<?xml version=\"1.0\"?><COLLADA>\xC3"),
         "not well-formed XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportCharacter character;
        // Matched as a substring, because the full line may also carry details such as a name or
        // assimp's own message.
        std::string reason;
        EXPECT_FALSE(readAssimpCharacter(c.path, {}, character, reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // The reason is meant to be printed as one line behind the file's name, so it may hold
        // neither a line break nor the name again.
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        EXPECT_EQ(reason.find(".fbx"), std::string::npos) << "the caller names the file: " << reason;
        EXPECT_EQ(reason.find(".dae"), std::string::npos) << "the caller names the file: " << reason;
        // assimp gives data read from memory a made-up file name that begins with $$$, which would
        // tell the user nothing.
        EXPECT_EQ(reason.find("$$$"), std::string::npos) << reason;
    }
}

// A digit or two changed in a polygon list once let assimp size its arrays
// from the changed counts and grow past 16 GB: each is refused before assimp
// reads the file, in one line, however the file names its mesh.
TEST(AssimpReaderRefusals, PolygonListsThatClaimMoreThanTheyHoldAreRefusedFirst) {
    // Opened as binary so that line endings reach the variants as they are on disk.
    std::ifstream in(dataPath("collada/RiggedSimple.dae"), std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string sample = whole.str();
    // Replaces the first match in a fresh copy, so the cases do not build on one another. A
    // pattern that is not found is reported with EXPECT_NE, since gtest's ASSERT macros return
    // nothing and cannot be used in a lambda that returns a string.
    auto changed = [&](const std::string& from, const std::string& to) {
        std::string text = sample;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    // A corner takes as many indices as the largest input offset plus one. Moving the normals from
    // offset 1 to 2 thus asks for at least three indices a corner, more than <p> was written with.
    // The offset of 4000000000 is caught by the bound of 64 before it can take part in such a sum.
    const struct {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"a corner count of millions", changed("<vcount>3 3", "<vcount>3000000 3"), "corner count that is not a count"},
        {"one corner more", changed("<vcount>3 3", "<vcount>4 3"), "indices are not as many as its counts say"},
        {"a polygon count of billions", changed("count=\"188\"", "count=\"1880000000\""),
         "has a count that is not a count"},
        {"fewer corner counts than polygons", changed("count=\"188\"", "count=\"189\""),
         "<vcount> does not hold one number per polygon"},
        {"an offset of billions", changed("mesh-normals\" offset=\"1\"", "mesh-normals\" offset=\"4000000000\""),
         "input offset that is not a count up to 64"},
        {"a negative offset", changed("mesh-normals\" offset=\"1\"", "mesh-normals\" offset=\"-1\""),
         "input offset that is not a count up to 64"},
        {"a further offset", changed("mesh-normals\" offset=\"1\"", "mesh-normals\" offset=\"2\""),
         "indices are not as many as its counts say"},
        {"an index past the positions", changed("<p>1 0 3", "<p>100000 0 3"), "index past the entries of its source"},
        {"an index that is no number", changed("<p>1 0 3", "<p>1 0x 3"), "index that is not a number"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The second pass repeats the case with control characters in the mesh's id, because the
        // reason quotes that id and must still be one printable line.
        for (const bool lineBreakInId : {false, true}) {
            std::string text = c.text;
            // 18 is the length of id="Cylinder-mesh" with its quotes. The hyphen gives way to a
            // line break and the byte 0x01.
            if (lineBreakInId) text.replace(text.find("id=\"Cylinder-mesh\""), 18, "id=\"Cylinder\n\x01mesh\"");
            ImportCharacter character;
            std::string reason;
            EXPECT_FALSE(readAssimpCharacter(dir.write("bad.dae", text), {}, character, reason));
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
            // The doubled backslashes stand for visible text: the reason must spell the two bytes
            // out as \x0A and \x01.
            EXPECT_NE(reason.find(lineBreakInId ? "mesh \"Cylinder\\x0A\\x01mesh\"" : "mesh \"Cylinder-mesh\""),
                      std::string::npos)
                << reason;
            EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        }
    }
}

// assimp 5.2 frees memory twice when it reads a text FBX with an embedded
// texture written by its own FBX writer: the reading happens in a child
// process first, so this is a refusal, not the end of the program.
TEST(AssimpReaderRefusals, AFileThatCrashesAssimpIsRefusedAndTheProgramGoesOn) {
    TempDir dir;
    // Two by two pixels of four bytes, 16 in all; the last argument of stbi_write_png is the
    // length of a row, 2 * 4 = 8.
    const unsigned char pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    ASSERT_TRUE(stbi_write_png(dir.file("skin.png").c_str(), 2, 2, 4, pixels, 8));
    const std::string png = fileText(dir.file("skin.png"));
    const std::string text = dir.file("embedded.fbx");
    {
        Assimp::Importer importer;
        importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
        ASSERT_NE(importer.ReadFile(dataPath("fbx/maya_game_sausage_7500_binary_wiggle.fbx"), 0), nullptr);
        // Takes the scene over from the importer, which would otherwise delete it, and gives a
        // pointer that may be modified. From here the unique_ptr frees it, along with the texture
        // attached below.
        std::unique_ptr<aiScene> scene(importer.GetOrphanedScene());
        auto* texture = new aiTexture;
        texture->mWidth = static_cast<unsigned>(png.size());
        // A height of 0 tells assimp that the data is a compressed image file and that mWidth is
        // its size in bytes, not in pixels.
        texture->mHeight = 0;
        std::strcpy(texture->achFormatHint, "png");
        // A texel has four bytes, so the size is rounded up: 70 bytes would need (70 + 3) / 4 = 18
        // texels. Without the + 3, the copy below could run past the end.
        texture->pcData = new aiTexel[(png.size() + 3) / 4];
        std::memcpy(texture->pcData, png.data(), png.size());
        texture->mFilename = aiString("skin.png");
        scene->mNumTextures = 1;
        // The scene's destructor frees this array with delete[] and its entries with delete, so
        // both have to come from the matching new.
        scene->mTextures = new aiTexture* [1] { texture };
        // "*0" is assimp's way of naming the embedded texture with index 0. It ties the material
        // to the picture, so that the exporter writes it as a texture in use.
        const aiString embedded("*0");
        scene->mMaterials[0]->AddProperty(&embedded, AI_MATKEY_TEXTURE_DIFFUSE(0));
        Assimp::Exporter exporter;
        ASSERT_EQ(exporter.Export(scene.get(), "fbxa", text), AI_SUCCESS) << exporter.GetErrorString();
    }
    ImportCharacter c;
    std::string reason;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(readAssimpCharacter(text, {}, c, reason));
    // gtest captures by redirecting the stderr descriptor, which a child process inherits, so
    // output from the crashing child would show up here too.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the caller prints the one line";
    EXPECT_NE(reason.find("assimp cannot read it: its reader crashed"), std::string::npos) << reason;
    // And the next file reads as ever.
    EXPECT_TRUE(readAssimpCharacter(dataPath("fbx/maya_game_sausage_7500_binary_wiggle.fbx"), {}, c, reason)) << reason;
}

// Covers a failed FBX, a good FBX and a good COLLADA file under one capture, as assimp can log on
// success as well as on failure.
TEST(AssimpReaderRefusals, AssimpsLogIsQuietUnlessVerbose) {
    TempDir dir;
    const std::string fbx = dataPath("fbx/maya_game_sausage_7500_binary_wiggle.fbx");
    const std::string sausage = fileText(fbx);
    const std::string shortFbx = dir.write("short.fbx", sausage.substr(0, sausage.size() / 3));
    ImportCharacter c;
    std::string reason;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(readAssimpCharacter(shortFbx, {}, c, reason));
    EXPECT_TRUE(readAssimpCharacter(fbx, {}, c, reason)) << reason;
    EXPECT_TRUE(readAssimpCharacter(dir.write("chain.dae", chainDae()), {}, c, reason)) << reason;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ImportReadOptions verbose;
    verbose.verbose = true;
    ::testing::internal::CaptureStderr();
    // The same cut file as before, so the option is the one thing that differs. What is printed is
    // left open, as its wording is assimp's.
    EXPECT_FALSE(readAssimpCharacter(shortFbx, verbose, c, reason));
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
}

// A COLLADA scene of `count` sibling nodes, each moved by an animation of
// its own: with no skin, every one of them is a joint.
std::string animatedNodesDae(int count) {
    std::string animations, nodes;
    for (int i = 0; i < count; ++i) {
        const std::string n = "N" + std::to_string(i);
        // Two keys, at 0 and 1 s, with a 4x4 matrix for each, hence 32 numbers. Matrices are
        // written row by row: the first is the identity, and the second has a 1 in fourth place, a
        // move by 1 along x.
        animations += "<animation id=\"" + n + "-a\"><source id=\"" + n + "-in\"><float_array id=\"" + n +
                      "-in-array\" count=\"2\">0 1</float_array><technique_common><accessor source=\"#" + n +
                      "-in-array\" count=\"2\" stride=\"1\"><param name=\"TIME\" type=\"float\"/></accessor>"
                      "</technique_common></source><source id=\"" + n + "-out\"><float_array id=\"" + n +
                      "-out-array\" count=\"32\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 0 0 1 0 1 0 0 0 0 1 0 0 0 0 1"
                      "</float_array><technique_common><accessor source=\"#" + n +
                      "-out-array\" count=\"2\" stride=\"16\"><param name=\"TRANSFORM\" type=\"float4x4\"/>"
                      "</accessor></technique_common></source><sampler id=\"" + n +
                      "-s\"><input semantic=\"INPUT\" source=\"#" + n + "-in\"/><input semantic=\"OUTPUT\" source=\"#" +
                      n + "-out\"/></sampler><channel source=\"#" + n + "-s\" target=\"" + n +
                      "/transform\"/></animation>\n";
        // The sid must stay "transform" and the id must match, because the channel above targets
        // them as, for example, "N0/transform". Otherwise the animation would move nothing and the
        // node would not become a joint.
        nodes += "<node id=\"" + n + "\" name=\"" + n + "\"><matrix sid=\"transform\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"
                 "</matrix></node>\n";
    }
    return "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
           "version=\"1.4.1\">\n<library_animations>\n" +
           animations +
           "</library_animations>\n<library_visual_scenes><visual_scene id=\"Scene\" name=\"Scene\">\n" + nodes +
           "</visual_scene></library_visual_scenes>\n<scene><instance_visual_scene url=\"#Scene\"/></scene>\n"
           "</COLLADA>\n";
}

// As many joints as the conversion takes, and no more: one more is refused
// while the scene is read, not built to be refused afterwards.
TEST(AssimpReaderRefusals, AJointPastTheConversionsCountIsRefusedWhileReading) {
    // Tries both sides of the limit: 4096 nodes must give exactly 4096 joints, so the scene's own
    // root takes up no place, and 4097 must fail.
    TempDir dir;
    ImportCharacter c;
    std::string reason;
    ASSERT_TRUE(readAssimpCharacter(dir.write("most.dae", animatedNodesDae(4096)), {}, c, reason)) << reason;
    EXPECT_EQ(c.joints.size(), 4096u);
    EXPECT_FALSE(readAssimpCharacter(dir.write("more.dae", animatedNodesDae(4097)), {}, c, reason));
    // Compared as a whole line, unlike the substring checks above, so changing the limit or the
    // wording means changing this test as well.
    EXPECT_EQ(reason, "it has more than 4096 joints");
}

}  // namespace
