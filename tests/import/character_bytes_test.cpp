/*
 * Writes characters to bytes with characterToBytes, reads them back with characterFromBytes and
 * writes the result again, taking equal bytes as proof that nothing was lost. The same fully
 * filled character is then cut short, extended, given false contents or patched in place, and the
 * reader has to refuse each with a fitting reason. The patching relies on fixed offsets into the
 * layout, so a change to the layout or to the first joint's name has to be carried into those
 * constants.
 */
#include "import/character_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "import/assimp_reader.h"
#include "import/synthetic_character.h"

namespace {

// Only a view: the pointer lasts as long as the string does. A temporary passed here lives until
// the end of the full expression, long enough for a call that reads it at once.
const uint8_t* data(const std::string& bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

// A character with something in every list and every kind of field: an
// image, a morph target and its weights, a cubic spline, notes and
// warnings, and numbers a text form would not carry bit for bit.
ImportCharacter everyField() {
    ImportCharacter c = synthetic::twoLegs();
    c.metresPerUnit = 0.01;
    // Negative zero compares equal to zero, so only its sign bit shows whether it survived.
    c.sourceToYUp[1] = -0.0;
    c.sourceToYUp[2] = std::numeric_limits<double>::denorm_min();
    // The name is six bytes long, and kFirstBindFlagAt counts on that.
    c.joints[0].name = "Hips\n\x01";
    c.joints[1].hasInverseBind = true;
    // The sum is not the double nearest 0.3, so rounding to a few decimal digits would change it.
    c.joints[1].inverseBind[3] = 0.1 + 0.2;
    ImportImage image;
    image.width = 2;
    image.height = 1;
    // Four bytes a pixel: 2 * 1 * 4 = 8.
    image.rgba = {1, 2, 3, 4, 250, 251, 252, 253};
    c.images.push_back(image);
    c.materials.push_back({"face", {0.5f, 0.25f, 1.0f / 3.0f, 1.0f}, 1});
    ImportMorphTarget target;
    target.name = "smile";
    target.defaultWeight = 0.125;
    // Both delta lists need exactly one entry per vertex, or the reader refuses the character.
    target.positionDeltas.assign(c.vertices.size(), {0.5, -0.5, 1e-300});
    target.normalDeltas.assign(c.vertices.size(), {0, 0, -0.0});
    c.morphTargets.push_back(target);
    ImportChannel weights;
    weights.joint = 1;
    weights.path = ImportPath::Weights;
    weights.interpolation = ImportInterpolation::CubicSpline;
    weights.componentsPerKey = 1;
    weights.firstMorphTarget = 0;
    weights.times = {0, 1};
    // A cubic key holds its in-tangent, value and out-tangent, so two keys of one component take 2
    // * 3 * 1 = 6 numbers; the weight goes from 0 to 1.
    weights.values = {0, 0, 0, 0, 1, 0};
    c.clips.front().channels.push_back(weights);
    // A clip with no name and no channels, like the empty note below, checks that zero lengths are
    // carried too.
    c.clips.push_back({"", {}});
    c.notes = {"a note", ""};
    c.warnings = {"a warning"};
    return c;
}

TEST(CharacterBytes, ACharacterReadBackIsTheOneWrittenToTheBit) {
    const ImportCharacter written = everyField();
    const std::string bytes = characterToBytes(written);
    ImportCharacter read;
    // Set before reading, because the bytes do not carry the format and the reader has to leave
    // this value alone.
    read.format = "FBX";
    std::string reason;
    ASSERT_TRUE(characterFromBytes(data(bytes), bytes.size(), read, reason)) << reason;
    // Every field is written, so the same bytes again mean the same fields.
    EXPECT_EQ(characterToBytes(read), bytes);
    // Equal bytes alone would miss a field the writer left out or one changed alike both ways, so
    // telling values are checked directly as well.
    EXPECT_EQ(read.format, "FBX") << "the format is the receiver's";
    EXPECT_TRUE(std::signbit(read.sourceToYUp[1]));
    EXPECT_EQ(read.sourceToYUp[2], std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(read.joints[0].name, "Hips\n\x01");
    EXPECT_EQ(read.joints[1].inverseBind[3], 0.1 + 0.2);
    EXPECT_EQ(read.images.at(1).rgba, written.images.at(1).rgba);
    EXPECT_EQ(read.morphTargets.at(0).positionDeltas.at(3)[2], 1e-300);
    EXPECT_EQ(read.clips.at(0).channels.back().interpolation, ImportInterpolation::CubicSpline);
    EXPECT_EQ(read.notes, written.notes);
    EXPECT_EQ(read.warnings, written.warnings);
}

TEST(CharacterBytes, TheAssimpFilesReadBackAsWritten) {
    for (const char* file : {"fbx/maya_game_sausage_7500_binary_wiggle.fbx",
                             "fbx/blender_293_half_skinned_7400_binary.fbx", "collada/RiggedSimple.dae"}) {
        SCOPED_TRACE(file);
        ImportCharacter character;
        std::string reason;
        ASSERT_TRUE(readAssimpCharacter(std::string(DRAVIK_TEST_DATA_DIR) + "/" + file, {}, character, reason))
            << reason;
        const std::string bytes = characterToBytes(character);
        ImportCharacter read;
        ASSERT_TRUE(characterFromBytes(data(bytes), bytes.size(), read, reason)) << reason;
        EXPECT_EQ(characterToBytes(read), bytes);
        EXPECT_EQ(read.vertices.size(), character.vertices.size());
    }
}

TEST(CharacterBytes, EveryCutOfTheBytesIsRefusedWithOneLine) {
    const std::string bytes = characterToBytes(everyField());
    // Every proper prefix is tried, from no bytes to all but the last. The asserts stop at the
    // first bad cut instead of reporting one failure per byte.
    for (size_t size = 0; size < bytes.size(); ++size) {
        ImportCharacter read;
        std::string reason;
        ASSERT_FALSE(characterFromBytes(data(bytes), size, read, reason)) << size;
        ASSERT_FALSE(reason.empty()) << size;
        ASSERT_EQ(reason.find('\n'), std::string::npos) << reason;
    }
    ImportCharacter read;
    std::string reason;
    // One byte too many is an error as well: the reader has to end exactly where the data does.
    EXPECT_FALSE(characterFromBytes(data(bytes + "x"), bytes.size() + 1, read, reason));
    EXPECT_EQ(reason, "it has bytes after its end");
}

// The count of joints sits after the magic, the axis change and the unit.
constexpr size_t kJointCountAt = 4 + 16 * 8 + 8;

// The bind flag of the first joint, named "Hips\n\x01", after its name,
// parent, rest transform and above matrix.
constexpr size_t kFirstBindFlagAt = kJointCountAt + 4 + 4 + 6 + 4 + 10 * 8 + 16 * 8;

// Takes its own copy, so the caller's bytes stay whole for the next case. For the bind flag, at is
// 140 + 4 + 4 + 6 + 4 + 80 + 128 = 366.
std::string withByte(std::string bytes, size_t at, char value) {
    bytes[at] = value;
    return bytes;
}

// Lowest byte first, as the format stores counts: 4096 becomes 00 10 00 00.
std::string withU32(std::string bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

TEST(CharacterBytes, LyingBytesAreRefusedBeforeTheyAreBelieved) {
    using Change = void (*)(ImportCharacter&);
    // These lies are told in the character and written out as they stand, so the writer must not
    // reject them; the refusal has to come from the reader.
    const struct {
        const char* what;
        Change change;
        const char* reason;
    } lies[] = {
        {"a parent past the joints", [](ImportCharacter& c) { c.joints[1].parent = 99; }, "parent is out of range"},
        {"a home joint below zero", [](ImportCharacter& c) { c.vertices[0].homeJoint = -1; },
         "home joint is out of range"},
        {"an influence on no joint", [](ImportCharacter& c) { c.vertices[2].influences.push_back({-2, 1.0f}); },
         "influence's joint is out of range"},
        {"a triangle past the vertices",
         [](ImportCharacter& c) { c.triangles[0].vertices[1] = static_cast<uint32_t>(c.vertices.size()); },
         "triangle's vertex is out of range"},
        {"a triangle's material past the materials",
         [](ImportCharacter& c) { c.triangles[0].material = static_cast<int>(c.materials.size()); },
         "triangle's material is out of range"},
        {"a material's image past the images",
         [](ImportCharacter& c) { c.materials[0].image = static_cast<int>(c.images.size()); },
         "material's image is out of range"},
        {"a channel on no joint", [](ImportCharacter& c) { c.clips[0].channels[0].joint = 1000; },
         "channel's joint is out of range"},
        {"a morph target short of a delta", [](ImportCharacter& c) { c.morphTargets[0].normalDeltas.pop_back(); },
         "not one delta per vertex"},
        {"more values than keys", [](ImportCharacter& c) { c.clips[0].channels[0].values.push_back(1); },
         "keys and values do not match"},
        {"a channel of no width", [](ImportCharacter& c) { c.clips[0].channels[0].componentsPerKey = 0; },
         "keys and values do not match"},
        {"an image of no pixels", [](ImportCharacter& c) { c.images[0].height = 0; }, "image that is empty"},
        {"an image above the conversion's size",
         [](ImportCharacter& c) { c.images[0].width = c.images[0].height = 8193; }, "larger than the conversion"},
        {"an image short of its pixels", [](ImportCharacter& c) { c.images[0].width = c.images[0].height = 8000; },
         "claims more pixels than it holds"},
        {"a path of no known kind", [](ImportCharacter& c) { c.clips[0].channels[0].path = ImportPath(9); },
         "channel of no known kind"},
    };
    // Order matters among the image checks: a side of 8193 also claims more pixels than are held,
    // yet the size limit has to be named. A side of 8000 passes that limit and then claims 8000 *
    // 8000 * 4 = 256,000,000 bytes.
    for (const auto& lie : lies) {
        SCOPED_TRACE(lie.what);
        // A fresh character each time, so one lie cannot hide behind another.
        ImportCharacter c = everyField();
        lie.change(c);
        const std::string bytes = characterToBytes(c);
        ImportCharacter read;
        std::string reason;
        EXPECT_FALSE(characterFromBytes(data(bytes), bytes.size(), read, reason));
        EXPECT_NE(reason.find(lie.reason), std::string::npos) << reason;
    }

    const std::string bytes = characterToBytes(everyField());
    // Patched straight into the bytes, to reach values the writer would not produce from a
    // character, such as a flag of 2. The joint limit is tested before the bytes left: 4096 passes
    // it and fails for lack of data, while 4097 is already over it.
    const struct {
        const char* what;
        std::string bytes;
        const char* reason;
    } counts[] = {
        {"another magic", "DCH2" + bytes.substr(4), "not a character's bytes"},
        {"more joints than the bytes hold", withU32(bytes, kJointCountAt, 4096), "claims more joints than it holds"},
        {"more joints than the conversion takes", withU32(bytes, kJointCountAt, 4097),
         "more joints than the conversion takes"},
        {"a count of 2^32 - 1", withU32(bytes, kJointCountAt, 0xFFFFFFFFu), "more joints than the conversion takes"},
        {"a name longer than the bytes", withU32(bytes, kJointCountAt + 4, 0x7FFFFFFFu),
         "claims more text than it holds"},
        {"a bind flag of 2", withByte(bytes, kFirstBindFlagAt, 2), "bind flag is neither 0 nor 1"},
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.what);
        ImportCharacter read;
        std::string reason;
        EXPECT_FALSE(characterFromBytes(data(c.bytes), c.bytes.size(), read, reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

}  // namespace
