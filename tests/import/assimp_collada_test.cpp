/*
 * Checks what readAssimpCharacter makes of small COLLADA documents built as strings. Each test
 * writes its document into its own TempDir, reads it into an ImportCharacter and compares the
 * joints, vertices, clips or materials with numbers known from the document. The first four tests
 * share chainDae(), a skinned quad on a chain of joints; the last two use texturedDae(), a single
 * triangle whose texture name is a parameter. Texture files have to be in the directory before the
 * read, because the reader looks for them beside the model.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <stb_image_write.h>

#include "import/assimp_reader.h"
#include "import/assimp_test_support.h"
#include "import/character_pose.h"
#include "import/reference_mesh.h"
#include "support/temp_dir.h"

namespace {

using namespace assimp_test;
using reference_mesh::fileText;

TEST(AssimpReaderCollada, KeepsEveryInfluenceAsStoredAndBindsUnweightedVerticesToTheirNodesJoint) {
    TempDir dir;
    ImportCharacter c;
    std::string reason;
    ASSERT_TRUE(readAssimpCharacter(dir.write("chain.dae", chainDae()), {}, c, reason)) << reason;
    EXPECT_EQ(c.format, "COLLADA");
    ASSERT_EQ(c.joints.size(), 6u) << "the joints, not the quad's node";
    ASSERT_EQ(c.vertices.size(), 4u);
    // Find the vertices by position: the file's values placed by the quad's
    // node (2 up +Z), in the source's units and axes (neither the unit nor
    // the up axis applied).
    std::map<std::string, const ImportVertex*> at;
    // Keys are printed numbers, so a whole coordinate such as 2.0 becomes "2" and the lookups
    // below can use plain text. The map points into c.vertices, which must not grow or move while
    // it is in use.
    for (const ImportVertex& v : c.vertices) {
        std::ostringstream key;
        key << v.position[0] << " " << v.position[1] << " " << v.position[2];
        at[key.str()] = &v;
    }
    // Each count is 0 or 1, so a sum of 4 proves that all four corners are there. It has to stop
    // the test on failure: operator[] below would otherwise insert a null pointer for a missing
    // key, and the next step would dereference it.
    ASSERT_EQ(at.count("0 0 2") + at.count("1 0 2") + at.count("1 0 3") + at.count("0 0 3"), 4u);
    const auto sumOf = [](const ImportVertex& v) {
        double s = 0;
        for (const ImportInfluence& i : v.influences) s += i.weight;
        return s;
    };
    EXPECT_EQ(at["0 0 2"]->influences.size(), 6u) << "more than four influences kept";
    // A sum of 1.38 can only survive if the reader neither normalises the weights nor drops the
    // smallest; normalised weights would add up to 1. The 0.94 below shows the same for a sum
    // under 1.
    EXPECT_NEAR(sumOf(*at["0 0 2"]), 1.38, 1e-6) << "weights as stored";
    EXPECT_EQ(at["1 0 2"]->influences.size(), 1u);
    EXPECT_NEAR(sumOf(*at["1 0 2"]), 0.94, 1e-6);
    EXPECT_EQ(at["1 0 3"]->influences.size(), 2u);
    // A vertex without weights keeps an empty list instead of receiving a made-up influence; the
    // joint it follows is recorded apart, in homeJoint.
    EXPECT_TRUE(at["0 0 3"]->influences.empty());
    EXPECT_EQ(at["0 0 3"]->homeJoint, jointNamed(c, "J2")) << "the quad's node hangs below J2";
    // Each influence names the joint the file names.
    std::multiset<std::string> names;
    // A multiset keeps duplicates, so a joint listed twice in place of another would fail the
    // comparison. A negative joint index turns into a huge size_t, on which at() throws instead of
    // reading out of bounds.
    for (const ImportInfluence& i : at["0 0 2"]->influences)
        names.insert(c.joints.at(static_cast<size_t>(i.joint)).name);
    EXPECT_EQ(names, (std::multiset<std::string>{"J0", "J1", "J2", "J3", "J4", "J5"}));
}

TEST(AssimpReaderCollada, ReportsUnitAndUpAxisWithoutApplyingThem) {
    TempDir dir;
    ImportCharacter c;
    std::string reason;
    ASSERT_TRUE(readAssimpCharacter(dir.write("chain.dae", chainDae()), {}, c, reason)) << reason;
    EXPECT_DOUBLE_EQ(c.metresPerUnit, 0.01);
    // Z up becomes +Y; the front (-Y, the way a Z-up character faces) +Z.
    const ImportVec3 up = transformDirection(c.sourceToYUp, {0, 0, 1});
    // The front is tested as well as the up axis because up alone leaves the turn about it open: a
    // matrix could send Z to +Y and still have the character face the wrong way.
    const ImportVec3 front = transformDirection(c.sourceToYUp, {0, -1, 0});
    for (int i = 0; i < 3; ++i) {
        // The conditional spells out the unit vectors: up must be (0, 1, 0) and front (0, 0, 1).
        EXPECT_NEAR(up[i], i == 1 ? 1 : 0, 1e-12);
        EXPECT_NEAR(front[i], i == 2 ? 1 : 0, 1e-12);
    }
    // In the source's own axes J5 stands five units up +Z, nothing above it.
    const auto world = jointWorldMatrices(c, sampleLocalTransforms(c, nullptr, 0));
    // Transforming the point (0, 0, 0) yields the joint's own origin. With the axis change applied
    // the 5 would show up in y, and with the unit applied it would be 0.05.
    const ImportVec3 top = transformPoint(world[static_cast<size_t>(jointNamed(c, "J5"))], {0, 0, 0});
    EXPECT_NEAR(top[2], 5.0, 1e-9);
    EXPECT_NEAR(top[1], 0.0, 1e-9);
    EXPECT_TRUE(anyLineHas(c.notes, "Z_UP"));
}

TEST(AssimpReaderCollada, AColladaFileWhoseRootComesLateIsReadByItsName) {
    // 70 KiB of comment before <COLLADA>: past what the content test looks at.
    std::string dae = chainDae();
    // The comment goes in after the first line because an XML declaration must stay at the very
    // start of a document.
    const size_t afterProlog = dae.find('\n') + 1;
    dae.insert(afterProlog, "<!--" + std::string(70 * 1024, 'x') + "-->\n");
    // Establishes the premise: the content test finds no format in these bytes, so a successful
    // read below can only come from the file's name.
    ASSERT_STREQ(assimpFormatOf(reinterpret_cast<const unsigned char*>(dae.data()), dae.size()), "");
    TempDir dir;
    ImportCharacter c;
    std::string reason;
    EXPECT_TRUE(readAssimpCharacter(dir.write("late.dae", dae), {}, c, reason)) << reason;
    EXPECT_EQ(c.format, "COLLADA");
    // The same bytes under another extension are refused, which shows that the name made the
    // difference.
    EXPECT_FALSE(readAssimpCharacter(dir.write("late.xml", dae), {}, c, reason));
    EXPECT_EQ(reason, "neither FBX nor COLLADA");
}

TEST(AssimpReaderCollada, EachAnimationClipIsItsOwnClipFromItsStart) {
    TempDir dir;
    ImportCharacter c;
    std::string reason;
    ASSERT_TRUE(readAssimpCharacter(dir.write("chain.dae", chainDae()), {}, c, reason)) << reason;
    ASSERT_EQ(c.clips.size(), 2u);
    EXPECT_EQ(c.clips[0].name, "Bend");
    EXPECT_EQ(c.clips[1].name, "Lift");
    EXPECT_NEAR(clipDuration(c.clips[0]), 1.0, 1e-9);
    EXPECT_NEAR(clipDuration(c.clips[1]), 1.0, 1e-9);
    const int j1 = jointNamed(c, "J1"), j2 = jointNamed(c, "J2");
    for (const ImportChannel& ch : c.clips[0].channels) EXPECT_EQ(ch.joint, j1) << "Bend drives J1 alone";
    for (const ImportChannel& ch : c.clips[1].channels) EXPECT_EQ(ch.joint, j2) << "Lift drives J2 alone";
    // Bend: a quarter turn about Z by its end; Lift: J2 up to 3 at its middle.
    const auto bent = sampleLocalTransforms(c, &c.clips[0], 1.0)[static_cast<size_t>(j1)];
    // A quarter turn about Z has two non-zero quaternion components, each of magnitude cos 45 =
    // sin 45 = sqrt(0.5). The absolute value is taken because q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(bent.rotation[3]), std::sqrt(0.5), 1e-6);
    const auto lifted = sampleLocalTransforms(c, &c.clips[1], 0.5)[static_cast<size_t>(j2)];
    EXPECT_NEAR(lifted.translation[2], 3.0, 1e-6);
    // Time 0 is the clip's own start, not a place on a timeline shared with Bend: Lift begins at 2
    // and reaches 3 half a second in.
    const auto start = sampleLocalTransforms(c, &c.clips[1], 0.0)[static_cast<size_t>(j2)];
    EXPECT_NEAR(start.translation[2], 2.0, 1e-6);
}

// One joint, one triangle with texture coordinates, one material: a colour
// and a texture file beside the model.
std::string texturedDae(const std::string& imageFile) {
    // The image name is pasted in unescaped, so it must hold no XML markup characters. The
    // material reaches the image through sampler, surface and image id, and the triangle reaches
    // the material through skin-symbol. Each pair in the triangle's index list is a position and a
    // texture coordinate, so the corner at (0, 1, 0) gets (0, 0.75).
    return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit meter="1"/><up_axis>Y_UP</up_axis></asset>
  <library_images><image id="skin-img"><init_from>)" +
           imageFile + R"(</init_from></image></library_images>
  <library_effects><effect id="skin-fx"><profile_COMMON>
    <newparam sid="skin-surface"><surface type="2D"><init_from>skin-img</init_from></surface></newparam>
    <newparam sid="skin-sampler"><sampler2D><source>skin-surface</source></sampler2D></newparam>
    <technique sid="common"><lambert><diffuse><texture texture="skin-sampler" texcoord="UVMap"/></diffuse></lambert></technique>
  </profile_COMMON></effect></library_effects>
  <library_materials><material id="skin-mat" name="skin"><instance_effect url="#skin-fx"/></material></library_materials>
  <library_geometries><geometry id="tri-mesh"><mesh>
    <source id="tri-pos"><float_array id="tri-pos-array" count="9">0 0 0 1 0 0 0 1 0</float_array>
      <technique_common><accessor source="#tri-pos-array" count="3" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
      </accessor></technique_common></source>
    <source id="tri-uv"><float_array id="tri-uv-array" count="6">0 0 1 0 0 0.75</float_array>
      <technique_common><accessor source="#tri-uv-array" count="3" stride="2">
        <param name="S" type="float"/><param name="T" type="float"/>
      </accessor></technique_common></source>
    <vertices id="tri-verts"><input semantic="POSITION" source="#tri-pos"/></vertices>
    <triangles count="1" material="skin-symbol">
      <input semantic="VERTEX" source="#tri-verts" offset="0"/><input semantic="TEXCOORD" source="#tri-uv" offset="1" set="0"/>
      <p>0 0 1 1 2 2</p></triangles>
  </mesh></geometry></library_geometries>
  <library_controllers><controller id="tri-skin"><skin source="#tri-mesh">
    <source id="tri-joints"><Name_array id="tri-joints-array" count="1">Root</Name_array>
      <technique_common><accessor source="#tri-joints-array" count="1" stride="1"><param name="JOINT" type="name"/></accessor></technique_common></source>
    <source id="tri-binds"><float_array id="tri-binds-array" count="16">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</float_array>
      <technique_common><accessor source="#tri-binds-array" count="1" stride="16"><param name="TRANSFORM" type="float4x4"/></accessor></technique_common></source>
    <source id="tri-weights"><float_array id="tri-weights-array" count="1">1</float_array>
      <technique_common><accessor source="#tri-weights-array" count="1" stride="1"><param name="WEIGHT" type="float"/></accessor></technique_common></source>
    <joints><input semantic="JOINT" source="#tri-joints"/><input semantic="INV_BIND_MATRIX" source="#tri-binds"/></joints>
    <vertex_weights count="3">
      <input semantic="JOINT" source="#tri-joints" offset="0"/><input semantic="WEIGHT" source="#tri-weights" offset="1"/>
      <vcount>1 1 1</vcount><v>0 0 0 0 0 0</v>
    </vertex_weights>
  </skin></controller></library_controllers>
  <library_visual_scenes><visual_scene id="Scene">
    <node id="Root" name="Root" sid="Root" type="JOINT"><matrix sid="transform">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix></node>
    <node id="Tri" name="Tri"><instance_controller url="#tri-skin"><skeleton>#Root</skeleton>
      <bind_material><technique_common><instance_material symbol="skin-symbol" target="#skin-mat">
        <bind_vertex_input semantic="UVMap" input_semantic="TEXCOORD" input_set="0"/>
      </instance_material></technique_common></bind_material></instance_controller></node>
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#Scene"/></scene>
</COLLADA>
)";
}

TEST(AssimpReaderMaterials, ATextureBesideTheFileIsDecodedTopRowFirst) {
    TempDir dir;
    // 2 x 2: red, green on the top row; blue, white below.
    const unsigned char pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    // The last argument is the row stride: 2 pixels of 4 bytes. The call returns 0 when it fails.
    ASSERT_TRUE(stbi_write_png(dir.file("skin.png").c_str(), 2, 2, 4, pixels, 8));
    ImportCharacter c;
    std::string reason;
    ASSERT_TRUE(readAssimpCharacter(dir.write("tri.dae", texturedDae("skin.png")), {}, c, reason)) << reason;
    ASSERT_EQ(c.triangles.size(), 1u);
    // Checked before the cast below, since a negative index would become a huge size_t.
    ASSERT_GE(c.triangles[0].material, 0);
    const ImportMaterial& m = c.materials.at(static_cast<size_t>(c.triangles[0].material));
    EXPECT_EQ(m.name, "skin");
    ASSERT_GE(m.image, 0);
    const ImportImage& image = c.images.at(static_cast<size_t>(m.image));
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 2);
    // Compares all 16 bytes in order; an image read bottom row first would start with blue instead
    // of red.
    EXPECT_EQ(image.rgba, std::vector<uint8_t>(pixels, pixels + 16));
    // The file's t = 0.75 (a quarter below the top) becomes v = 0.25.
    bool found = false;
    // The corner is found by its height because the order of the vertices is not assumed. Without
    // the found flag the test would pass if no vertex matched.
    for (const ImportVertex& v : c.vertices)
        if (v.position[1] == 1.0) {
            found = true;
            EXPECT_NEAR(v.texCoord[1], 0.25, 1e-6);
        }
    EXPECT_TRUE(found);
}

// A texture that cannot be used leaves its material's base colour and a
// warning naming it; the file is still read.
TEST(AssimpReaderMaterials, ATextureThatCannotBeUsedLeavesTheBaseColourAndAWarning) {
    TempDir dir;
    const unsigned char pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    // No case below names this valid image; its bytes serve as the template for the two files with
    // altered headers.
    ASSERT_TRUE(stbi_write_png(dir.file("skin.png").c_str(), 2, 2, 4, pixels, 8));
    // A named pipe, which nobody writes to: passed over at once, not waited on.
    ASSERT_EQ(mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
    // A header that claims 17,000 pixels across: not decoded at all.
    std::string huge = fileText(dir.file("skin.png"));
    // The width sits at byte 16 of a PNG, after the 8-byte signature and the chunk's 4-byte length
    // and 4-byte type. 0x4268 is 17000, above the limit of 16384, while the height stays 2.
    const unsigned char width[4] = {0, 0, 0x42, 0x68};  // 17000, big-endian: the IHDR width
    huge.replace(16, 4, reinterpret_cast<const char*>(width), 4);
    dir.write("huge.png", huge);
    // 9000 x 9000: within the sides, past the pixels the conversion takes.
    const unsigned char square[8] = {0, 0, 0x23, 0x28, 0, 0, 0x23, 0x28};  // the IHDR width and height
    // Overwrites width and height together, so nothing of the 17000 remains. 0x2328 is 9000: each
    // side is under 16384, but 9000 x 9000 is 81,000,000 pixels, more than 67,108,864.
    huge.replace(16, 8, reinterpret_cast<const char*>(square), 8);
    dir.write("many.png", huge);
    dir.write("noise.png", "not an image at all");
    const struct {
        const char* what;
        const char* texture;  // as the file names it
        // Matched as a part of a warning line. For the Windows path only the last component is
        // expected, so the reader has to split at backslashes too.
        const char* warning;
    } cases[] = {
        {"no such file (by the artist's absolute path)", "C:\\art\\lost.png", "\"lost.png\" not found"},
        {"a named pipe", "pipe.png", "\"pipe.png\" not found"},
        {"wider than the reader takes", "huge.png", "\"huge.png\" is larger than 16384 pixels a side"},
        {"more pixels than the conversion takes", "many.png",
         "\"many.png\" is larger than 16384 pixels a side or 67108864 pixels in all"},
        {"no image", "noise.png", "\"noise.png\" cannot be decoded"},
    };
    // Every case gets a fresh character, so a warning from an earlier case cannot satisfy a later
    // one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImportCharacter character;
        std::string reason;
        ASSERT_TRUE(readAssimpCharacter(dir.write("tri.dae", texturedDae(c.texture)), {}, character, reason))
            << reason;
        ASSERT_EQ(character.materials.size(), 1u);
        // An index of -1 stands for no image, and the empty list below shows that no unusable
        // entry is left behind.
        EXPECT_EQ(character.materials[0].image, -1);
        EXPECT_TRUE(character.images.empty());
        EXPECT_TRUE(anyLineHas(character.warnings, c.warning));
    }
}

}  // namespace
