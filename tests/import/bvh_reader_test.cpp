/*
 * Reads BVH captures, one committed and the rest written as short texts, and checks the joints,
 * channels, keys, up axis and refusals that come back. Expected places are worked out with the
 * plain matrices below, while the reader's result is posed through sampleLocalTransforms and
 * jointWorldMatrices, so a mistake in its quaternions isn't repeated in the expectation. Small
 * captures are built by chain or referencedCapture, go through writeBvh into a TempDir and come
 * back through readOrFail. The refusal test calls readBvhCharacter itself, because there a false
 * return is the wanted result.
 */
#include "import/bvh_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>

#include "import/character_pose.h"
#include "import/conversion.h"
#include "offline/angles.h"
#include "support/allocation_probe.h"
#include "support/temp_dir.h"

namespace {

std::string cmuPath() { return std::string(DRAVIK_TEST_DATA_DIR) + "/bvh/cmu_01_01.bvh"; }

// Uses EXPECT_TRUE because a fatal assertion can't be used in a function that returns a value.
// After a failed read the test therefore goes on with whatever the reader left in `c`, and a
// caller that takes clips[0] relies on the read having worked.
ImportCharacter readOrFail(const std::string& path, ImportReadOptions options = {}) {
    ImportCharacter c;
    std::string reason;
    EXPECT_TRUE(readBvhCharacter(path, options, c, reason)) << reason;
    return c;
}

// A missing name fails the test but still returns 0, so callers can cast the result and index with
// it directly, provided the character has at least one joint.
int jointNamed(const ImportCharacter& c, const std::string& name) {
    for (size_t j = 0; j < c.joints.size(); ++j)
        if (c.joints[j].name == name) return static_cast<int>(j);
    ADD_FAILURE() << "no joint " << name;
    return 0;
}

// Plain 3x3 rotations and 4x4 transforms, row-major, written apart from the
// reader's quaternions: BVH's angles are degrees, its channels compose in
// the order they are listed.
using M4 = std::array<double, 16>;
M4 identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
// The product applies `b` first and `a` second to a column vector, so a parent's transform goes on
// the left. `r` must start at zero because the loop adds into it.
M4 times(const M4& a, const M4& b) {
    M4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[4 * i + j] += a[4 * i + k] * b[4 * k + j];
    return r;
}
// The translation sits in the fourth column, at 3, 7 and 11, the same places the tests read from
// the reader's world matrices.
M4 translate(double x, double y, double z) {
    M4 m = identity();
    m[3] = x, m[7] = y, m[11] = z;
    return m;
}
// Right-handed turns: rotate('Z', 90) takes +X to +Y. Any letter but X and Y gives the Z turn, so
// pass capitals.
M4 rotate(char axis, double degrees) {
    const double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
    if (axis == 'X') return {1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1};
    if (axis == 'Y') return {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1};
    return {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}
std::array<double, 3> origin(const M4& m) { return {m[3], m[7], m[11]}; }

TEST(BvhReader, CmuCaptureHasItsJointsChannelsAndFrames) {
    const ImportCharacter c = readOrFail(cmuPath());
    EXPECT_EQ(c.format, "BVH");
    EXPECT_TRUE(c.capturedFrames);
    // An End Site has no name or channels in the file but still becomes a joint, which is why it
    // counts here and not among the 31 rotation channels below.
    EXPECT_EQ(c.joints.size(), 31u + 7u);  // 31 ROOT/JOINT, 7 End Sites
    EXPECT_EQ(c.vertices.size(), 0u);
    EXPECT_EQ(c.joints[0].name, "Hips");
    EXPECT_EQ(c.joints[0].parent, -1);
    const int toe = jointNamed(c, "LeftToeBase");
    const int tip = jointNamed(c, "LeftToeBase_end");
    EXPECT_EQ(c.joints[static_cast<size_t>(tip)].parent, toe);
    // With no channels to move it, the tip's place is just its OFFSET, kept as the rest
    // translation.
    EXPECT_EQ(c.joints[static_cast<size_t>(tip)].rest.translation, (std::array<double, 3>{0, 0, 1.18966}));
    ASSERT_EQ(c.clips.size(), 1u);
    const ImportClip& clip = c.clips[0];
    // The clip takes the file's name without its extension.
    EXPECT_EQ(clip.name, "cmu_01_01");
    // One rotation channel per ROOT/JOINT, and one translation for the hips.
    size_t rotations = 0, translations = 0;
    for (const ImportChannel& ch : clip.channels) {
        EXPECT_EQ(ch.times.size(), 2752u);
        EXPECT_EQ(ch.interpolation, ImportInterpolation::Linear);
        // Values lie flat, key after key: four numbers to a rotation key and three to a
        // translation key. The other tests index them as 4 * k and 3 * i on the strength of this.
        EXPECT_EQ(ch.values.size(), ch.times.size() * static_cast<size_t>(ch.componentsPerKey));
        (ch.path == ImportPath::Rotation ? rotations : translations) += 1;
        if (ch.path == ImportPath::Translation) {
            EXPECT_EQ(ch.joint, 0);
        }
    }
    EXPECT_EQ(rotations, 31u);
    EXPECT_EQ(translations, 1u);
    // 2752 keys have 2751 gaps between them, so the clip lasts about 22.925 seconds; counting
    // frames instead of gaps would make it one frame too long.
    EXPECT_NEAR(clipDuration(clip), 2751 * 0.0083333, 1e-9);
    // About 24 units tall, Y-up: no axis change.
    EXPECT_EQ(c.sourceToYUp, kImportIdentity);
    // BVH states no unit of length, and 0 stands for that here.
    EXPECT_EQ(c.metresPerUnit, 0.0);
}

TEST(BvhReader, CmuLeftFootAtFrame1000IsWhereTheFileNumbersPutIt) {
    const ImportCharacter c = readOrFail(cmuPath());
    // Frame 1000's row begins: hips position and Z Y X rotation, LHipJoint's
    // three, LeftUpLeg's three, LeftLeg's three.
    M4 m = translate(9.0373, 18.1429, 44.5038);
    // The channels are listed Z Y X, so Z is the outermost factor and X reaches the point first.
    m = times(m, times(rotate('Z', -4.7909), times(rotate('Y', -7.8618), rotate('X', -3.2169))));
    m = times(m, translate(0, 0, 0));                     // LHipJoint: offset 0, angles 0
    m = times(m, translate(1.36306, -1.79463, 0.83929));  // LeftUpLeg
    // A joint's own turn comes after its offset: it moves the joints below it and not the joint
    // itself.
    m = times(m, times(rotate('Z', -9.6522), times(rotate('Y', 1.3129), rotate('X', 1.2199))));
    m = times(m, translate(2.44811, -6.72613, 0.00000));  // LeftLeg
    m = times(m, times(rotate('Z', 1.5581), times(rotate('Y', 7.8776), rotate('X', 22.3428))));
    // The chain ends with the foot's offset. The foot's own angles are left out because they can't
    // move its origin.
    m = times(m, translate(2.56220, -7.03959, 0.00000));  // LeftFoot
    const auto expected = origin(m);
    // The time is that of key 1000, about 8.3333 seconds, so the pose is the file's row and not a
    // blend of two rows, apart from rounding.
    const auto world = jointWorldMatrices(c, sampleLocalTransforms(c, &c.clips[0], 1000 * 0.0083333));
    const ImportMatrix& foot = world[static_cast<size_t>(jointNamed(c, "LeftFoot"))];
    // 4 * i + 3 picks the fourth column of row i, the world position.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(foot[static_cast<size_t>(4 * i + 3)], expected[static_cast<size_t>(i)], 1e-6);
}

// The default name suits a test that needs one file at a time. Two captures that must exist side
// by side need names of their own, as z.bvh and y.bvh below.
std::string writeBvh(const TempDir& dir, const std::string& text, const std::string& name = "motion.bvh") {
    return dir.write(name, text);
}

// A chain: a root with six channels in `order`, a child, an End Site.
std::string chain(const std::string& rootChannels, const std::string& motion, const std::string& childOffset = "0 1 0",
                  const std::string& tipOffset = "0 1 0") {
    // `rootChannels` starts with its count, as in "3 Xrotation Yrotation Zrotation". The child has
    // no channels, so each row of `motion` holds the root's numbers and nothing else. An empty
    // `motion` leaves a file that ends after the MOTION line.
    return "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 0 0\n  CHANNELS " + rootChannels + "\n  JOINT Spine\n  {\n    OFFSET " +
           childOffset + "\n    CHANNELS 0\n    End Site\n    {\n      OFFSET " + tipOffset +
           "\n    }\n  }\n}\nMOTION\n" + motion;
}

TEST(BvhReader, EulerAnglesComposeInTheFilesChannelOrder) {
    TempDir dir;
    // Three different angles, so that swapping two of them changes the result. Their row in the
    // file stays "30 50 -70" for each order, since a number belongs to a channel's place in the
    // list and not to an axis.
    const double a = 30, b = 50, g = -70;
    for (const std::string order : {"XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX"}) {
        SCOPED_TRACE(order);
        std::string channels = "3";
        for (char axis : order) channels += std::string(" ") + axis + "rotation";
        const std::string path = writeBvh(dir, chain(channels, "Frames: 1\nFrame Time: 0.1\n30 50 -70\n"));
        const ImportCharacter c = readOrFail(path);
        // The first channel listed is the leftmost factor. For ZYX the child's offset (0, 1, 0) is
        // first turned -70 about X, to about (0, 0.342, -0.940), then 50 about Y, then 30 about Z.
        const M4 m = times(rotate(order[0], a), times(rotate(order[1], b), rotate(order[2], g)));
        const auto world = jointWorldMatrices(c, sampleLocalTransforms(c, &c.clips[0], 0.0));
        const auto expected = origin(times(m, translate(0, 1, 0)));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(world[static_cast<size_t>(jointNamed(c, "Spine"))][static_cast<size_t>(4 * i + 3)],
                        expected[static_cast<size_t>(i)], 1e-12);
    }
}

TEST(BvhReader, PositionChannelsReplaceTheOffsetInAnyOrder) {
    TempDir dir;
    // The row "3 0 1 0 0 2" gives Z 3, X 1 and Y 2, with the rotations in between. The second row
    // starts with +6 because from_chars takes no leading plus, so the reader has to deal with the
    // sign itself.
    const std::string path = writeBvh(dir, chain("6 Zposition Xrotation Xposition Yrotation Zrotation Yposition",
                                                 "Frames: 2\nFrame Time: 0.5\n3 0 1 0 0 2\n+6 0 4 0 0 5\n"));
    const ImportCharacter c = readOrFail(path);
    const ImportChannel* translation = nullptr;
    for (const ImportChannel& ch : c.clips[0].channels)
        if (ch.path == ImportPath::Translation) translation = &ch;
    ASSERT_NE(translation, nullptr);
    // Keys are stored as X, Y, Z whatever the file's order: 1 2 3 for the first frame and 4 5 6
    // for the second.
    EXPECT_EQ(translation->values, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // A key's time is its frame number times Frame Time, counted from zero.
    EXPECT_EQ(translation->times, (std::vector<double>{0, 0.5}));
}

TEST(BvhReader, MotionNumbersAreTheDoublesFromCharsReads) {
    // Plain decimals are read by a faster path than from_chars; every kind of
    // number must come out to the same bits either way.
    const std::vector<std::string> numbers = {
        "0", "-0", "9.3722", "-17.3198", ".5", "-.25", "5.", "000123.4500", "0.1", "0.3", "2.675", "-1e-3", "1E2",
        "123456789012345678", "9007199254740993", "9007199254740992", "0.00000000000000000000001",
        "1.0000000000000000000001", "12345678901234567890", "3.14159265358979323846", "1e308", "4.9e-324",
        "17976931348623157.5e291", "0.30000000000000004441", "999999999999999999.9"};
    std::string rows;
    // Each number gets a frame of its own, in the Zposition column, so number i ends up in key i.
    for (size_t i = 0; i < numbers.size(); ++i) rows += "0 0 " + numbers[i] + " 0 0 0\n";
    TempDir dir;
    const std::string path = writeBvh(dir, chain("6 Xposition Yposition Zposition Zrotation Xrotation Yrotation",
                                                 "Frames: " + std::to_string(numbers.size()) +
                                                     "\nFrame Time: 0.1\n" + rows));
    const ImportCharacter c = readOrFail(path);
    const ImportChannel* translation = nullptr;
    for (const ImportChannel& ch : c.clips[0].channels)
        if (ch.path == ImportPath::Translation) translation = &ch;
    ASSERT_NE(translation, nullptr);
    // Fatal, because the loop below indexes up to 3 * i + 2 for the last number.
    ASSERT_EQ(translation->values.size(), 3 * numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) {
        double expected = 0;
        std::from_chars(numbers[i].data(), numbers[i].data() + numbers[i].size(), expected);
        const double got = translation->values[3 * i + 2];
        // Compares bytes, since == would take -0 for 0. The list also holds cases where rounding
        // decides: 9007199254740993 is 2^53 + 1, which no double can hold, and must come out as
        // 9007199254740992.
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << numbers[i] << " read as " << got;
    }
}

TEST(BvhReader, ConsecutiveRotationKeysStayInOneHemisphere) {
    TempDir dir;
    std::string motion = "Frames: 8\nFrame Time: 0.1\n";
    // Y turns on by 60 degrees a frame, stored wrapped into (-180, 180] as
    // capture files do: 120, 180, -120, ...
    for (int f = 0; f < 8; ++f) {
        // For f = 2 this is 240, stored as -120 after the wrap; f = 3 gives -60 and f = 4 gives 0.
        // Exactly 180 stays 180.
        int angle = (120 + 60 * f) % 360;
        if (angle > 180) angle -= 360;
        motion += "0 0 0 0 " + std::to_string(angle) + " 0\n";
    }
    const ImportCharacter c =
        readOrFail(writeBvh(dir, chain("6 Xposition Yposition Zposition Xrotation Yrotation Zrotation", motion)));
    for (const ImportChannel& ch : c.clips[0].channels) {
        if (ch.path != ImportPath::Rotation) continue;
        // Starts at 1 because each key is compared with the one before it.
        for (size_t k = 1; k < ch.times.size(); ++k) {
            // q and -q are the same rotation, and a positive dot product means the blend takes the
            // short way. From 180 to -120 the half angles are 90 and -60, so the plain quaternions
            // have a dot of cos 150, about -0.866; with one of them negated it is +0.866.
            double dot = 0;
            for (int i = 0; i < 4; ++i)
                dot += ch.values[4 * k + static_cast<size_t>(i)] * ch.values[4 * (k - 1) + static_cast<size_t>(i)];
            EXPECT_GT(dot, 0) << "key " << k;
        }
        // Halfway between two keys 60 degrees apart the turn is 30 degrees on, not 150 back.
        const auto q = sampleChannel(ch, 0.05);
        // Time 0.05 lies midway between the keys at 120 and 180 degrees. The first component is
        // the cosine of half the angle, cos 75 or about 0.259, and fabs is there because either
        // sign means the same turn.
        EXPECT_NEAR(2 * std::acos(std::fabs(q[0])) * 180 / kPi, 150, 1e-9);
    }
}

TEST(BvhReader, FindsZUpOrTakesTheForcedAxis) {
    TempDir dir;
    const std::string motion = "Frames: 1\nFrame Time: 0.1\n0 0 0 0 0 0\n";
    const std::string channels = "6 Xposition Yposition Zposition Zrotation Yrotation Xrotation";
    // The child is 10 along Z and the tip 8 further, with 0.5 to the side, so the figure's height
    // lies on one axis. The other file swaps Y and Z.
    const std::string zUp = writeBvh(dir, chain(channels, motion, "0 0 10", "0.5 0 8"), "z.bvh");
    const std::string yUp = writeBvh(dir, chain(channels, motion, "0 10 0", "0.5 8 0"), "y.bvh");
    // Takes (x, y, z) to (x, z, -y): the file's +Z becomes +Y, and a right-handed frame stays
    // right-handed.
    const ImportMatrix turn{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    ImportCharacter c = readOrFail(zUp);
    EXPECT_EQ(c.sourceToYUp, turn);
    // The tip, 18 up along the file's +Z, stands 18 up along +Y after the change.
    const auto rest = jointWorldMatrices(c, sampleLocalTransforms(c, nullptr, 0));
    // The End Site is the last joint in the chain, so rest.back() is the tip. It goes from (0.5,
    // 0, 18) to (0.5, 18, 0), and the 0.5 shows that X is left alone.
    const auto up = transformPoint(c.sourceToYUp, {rest.back()[3], rest.back()[7], rest.back()[11]});
    EXPECT_NEAR(up[1], 18, 1e-12);
    EXPECT_NEAR(up[0], 0.5, 1e-12);
    EXPECT_EQ(readOrFail(yUp).sourceToYUp, kImportIdentity);
    // Forcing the axis the capture was found to have turns it no other way.
    std::string reason;
    Conversion found, forced;
    ConversionOptions forceZ;
    forceZ.upAxis = 'z';
    // `c` still holds the Z-up capture here, so the default options and the forced 'z' should
    // describe the same turn.
    ASSERT_TRUE(convertCharacter(c, ConversionOptions{}, found, reason)) << reason;
    ASSERT_TRUE(convertCharacter(c, forceZ, forced, reason)) << reason;
    EXPECT_EQ(found.skeleton.axis, forced.skeleton.axis);
}

// A capture as some exporters write it: a reference joint at the origin and
// the hips 452 units from it along the file's Z, the body itself standing
// along Y (or, swapped, along Z with the hips off along Y).
std::string referencedCapture(bool zUp) {
    // Offsets are given as side, up and depth, and `zUp` swaps the last two when they are written.
    // v(0, -30, -452) becomes "0 -30 -452" or, with `zUp`, "0 -452 -30", so both captures have the
    // same shape. The 64 byte buffer is ample for these short numbers; snprintf would cut a longer
    // line.
    const auto v = [&](double x, double up, double depth) {
        char line[64];
        std::snprintf(line, sizeof line, "%g %g %g", x, zUp ? depth : up, zUp ? up : depth);
        return std::string(line);
    };
    // Ends with its own newline, so the next keyword can follow it directly.
    const std::string rot = "CHANNELS 3 Zrotation Xrotation Yrotation\n";
    std::string t = "HIERARCHY\nROOT Reference\n{\nOFFSET 0 0 0\nCHANNELS 6 Xposition Yposition Zposition Zrotation "
                    "Xrotation Yrotation\nJOINT Hips\n{\nOFFSET " +
                    v(0, -30, -452) + "\n" + rot;
    // Each leg drops 45 and then another 45, which puts its End Site 90 below the hips. The three
    // closing braces end the End Site, the lower leg and the upper leg, and leave the hips open
    // for the spine.
    for (const double side : {1.0, -1.0})
        t += "JOINT " + std::string(side > 0 ? "Left" : "Right") + "UpLeg\n{\nOFFSET " + v(10 * side, 0, 0) + "\n" + rot +
             "JOINT " + (side > 0 ? "Left" : "Right") + "Leg\n{\nOFFSET " + v(0, -45, 0) + "\n" + rot +
             "End Site\n{\nOFFSET " + v(0, -45, 0) + "\n}\n}\n}\n";
    // Going up, 20 + 50 + 15 puts the highest joint 85 above the hips. The five braces close the
    // End Site, Head, Spine, Hips and Reference.
    t += "JOINT Spine\n{\nOFFSET " + v(0, 20, 0) + "\n" + rot + "JOINT Head\n{\nOFFSET " + v(0, 50, 0) + "\n" + rot +
         "End Site\n{\nOFFSET " + v(0, 15, 3) + "\n}\n}\n}\n}\n}\n";
    t += "MOTION\nFrames: 2\nFrame Time: 0.1\n";
    for (int f = 0; f < 2; ++f) {
        t += "0 0 0 0 0 0";
        // Seven joints below Reference have three channels each, so a row holds 6 + 21 = 27
        // numbers; adding a joint above means changing this count. In the second frame joint 1,
        // the left upper leg, turns 10 degrees about X, so the two frames differ.
        for (int j = 0; j < 7; ++j) t += f == 1 && j == 1 ? " 0 10 0" : " 0 0 0";
        t += "\n";
    }
    return t;
}

TEST(BvhReader, TheUpAxisComesFromTheBodyAboutTheHipsNotFromAJointFarFromIt) {
    TempDir dir;
    const ImportMatrix turn{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    for (const bool zUp : {false, true}) {
        SCOPED_TRACE(zUp ? "standing along Z" : "standing along Y");
        // Reference lies 452 from the hips along the axis the body doesn't stand on, far more than
        // the body's own 175 from foot to head. An axis chosen from the span of all joints would
        // come out wrong in both captures.
        const ImportCharacter c = readOrFail(writeBvh(dir, referencedCapture(zUp), zUp ? "z.bvh" : "y.bvh"));
        EXPECT_EQ(c.sourceToYUp, zUp ? turn : kImportIdentity);
        // The report says why: the spans about the hips, legs below and head above.
        bool said = false;
        for (const std::string& note : c.notes)
            if (note.find(zUp ? "Z-up detected" : "Y-up detected") != std::string::npos) {
                // Without this flag a missing note would pass unnoticed, because the checks below
                // run inside the match.
                said = true;
                EXPECT_NE(note.find("about the hips 'Hips'"), std::string::npos) << note;
                EXPECT_NE(note.find(std::string("along ") + (zUp ? "Z" : "Y") + " its lowest joint is 90 below the hips"),
                          std::string::npos)
                    << note;
                EXPECT_NE(note.find("its highest 85 above"), std::string::npos) << note;
            }
        EXPECT_TRUE(said);
    }
}

TEST(BvhReader, JointNamesMayHoldSpacesAndEndSitesAreNamedAfterTheirParent) {
    TempDir dir;
    // Two roots share one motion section. Hips and Left Up Leg have three channels each and Prop
    // none, so the row holds six numbers.
    const std::string text =
        "HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 3 Zrotation Xrotation Yrotation\nJOINT Left Up Leg\n{\nOFFSET "
        "1 -1 "
        "0\nCHANNELS 3 Zrotation Xrotation Yrotation\nEnd Site\n{\nOFFSET 0 -2 0\n}\n}\n}\nROOT Prop\n{\nOFFSET 5 0 "
        "0\nCHANNELS 0\n}\nMOTION\nFrames: 1\nFrame Time: 0.033333\n1 2 3 4 5 6\n";
    const ImportCharacter c = readOrFail(writeBvh(dir, text));
    ASSERT_EQ(c.joints.size(), 4u);
    EXPECT_EQ(c.joints[1].name, "Left Up Leg");
    EXPECT_EQ(c.joints[2].name, "Left Up Leg_end");
    EXPECT_EQ(c.joints[2].parent, 1);
    // Joints follow file order with the End Site counted, so the second root comes fourth.
    EXPECT_EQ(c.joints[3].name, "Prop");
    EXPECT_EQ(c.joints[3].parent, -1);
}

TEST(BvhReader, RefusesBadInputWithAReasonNamingTheProblem) {
    const std::string channels = "6 Xposition Yposition Zposition Zrotation Yrotation Xrotation";
    // The cuts in the table depend on this exact text. The first 60 characters end after the first
    // of six channel names, and dropping 12 from the end removes the whole last row, "1 1 1 1 1 1"
    // and its newline, leaving one frame of two.
    const std::string good = chain(channels, "Frames: 2\nFrame Time: 0.1\n0 0 0 0 0 0\n1 1 1 1 1 1\n");
    std::string deep = "HIERARCHY\nROOT a\n{\nOFFSET 0 0 0\nCHANNELS 1 Xrotation\n";
    // The joints are never closed, so the depth limit has to be applied while reading down; a
    // check made after the hierarchy was complete would meet the end of the text first.
    for (int i = 0; i < 300; ++i) deep += "JOINT j\n{\nOFFSET 0 1 0\n";
    // Each row breaks one thing in a capture. The stray words are inserted at a position found in
    // `good`, which works because the hierarchy text is the same there and comes before the
    // motion.
    const struct {
        const char* what;
        std::string text;
        // A part of the wanted message, matched anywhere in it. For the control character it asks
        // for the four visible characters \x01, so the raw byte must not be what the message
        // shows.
        const char* reasonPart;
    } cases[] = {
        {"empty", "", "not a BVH file"},
        {"text", "hello world\n", "not a BVH file"},
        {"no root", "HIERARCHY\nMOTION\n", "no ROOT"},
        {"cut in the hierarchy", good.substr(0, 60), "truncated"},
        {"no motion", good.substr(0, good.find("MOTION")), "no MOTION"},
        {"cut in the rows", good.substr(0, good.size() - 12), "truncated: 1 of 2 frames"},
        {"a short row", chain(channels, "Frames: 1\nFrame Time: 0.1\n0 0 0 0 0\n"), "fewer than 6 numbers in frame 0"},
        {"a long row", chain(channels, "Frames: 1\nFrame Time: 0.1\n0 0 0 0 0 0 0\n"),
         "more than 6 numbers in frame 0"},
        {"not a number", chain(channels, "Frames: 1\nFrame Time: 0.1\n0 0 zero 0 0 0\n"), "not a finite number"},
        {"nan", chain(channels, "Frames: 1\nFrame Time: 0.1\n0 0 nan 0 0 0\n"), "not a finite number"},
        {"infinity", chain(channels, "Frames: 1\nFrame Time: 0.1\n0 0 1e999 0 0 0\n"), "not a finite number"},
        {"an offset not finite", chain(channels, "Frames: 1\nFrame Time: 0.1\n0 0 0 0 0 0\n", "0 inf 0"), "OFFSET"},
        {"no frames", chain(channels, "Frames: 0\nFrame Time: 0.1\n"), "frame count"},
        {"absurd frames", chain(channels, "Frames: 1000000000000\nFrame Time: 0.1\n0 0 0 0 0 0\n"),
         "more than the reader accepts"},
        {"many frames claimed, one there", chain(channels, "Frames: 1000000\nFrame Time: 0.1\n0 0 0 0 0 0\n"),
         "truncated: 1 of 1000000 frames"},
        {"a zero frame time", chain(channels, "Frames: 1\nFrame Time: 0\n0 0 0 0 0 0\n"), "frame time"},
        {"thirty digits of frames",
         chain(channels, "Frames: 123456789012345678901234567890\nFrame Time: 0.1\n0 0 0 0 0 0\n"),
         "claims 1.23456789012346e+29 frames of 6 numbers"},
        {"a frame time past an hour", chain(channels, "Frames: 1\nFrame Time: 3601\n0 0 0 0 0 0\n"),
         "frame time of more than an hour"},
        {"a stray word with a control character", chain(channels, "").insert(good.find("End Site"), "Bo\x01ne "),
         "has Bo\\x01ne inside joint"},
        {"no frame time", chain(channels, "Frames: 1\n0 0 0 0 0 0\n"), "Frame Time"},
        {"an unknown channel", chain("3 Xrotation Wrotation Zrotation", "Frames: 1\nFrame Time: 0.1\n0 0 0\n"),
         "unknown channel Wrotation"},
        {"a channel twice", chain("3 Xrotation Yrotation Xrotation", "Frames: 1\nFrame Time: 0.1\n0 0 0\n"), "twice"},
        {"seven channels", chain("7 Xrotation", "Frames: 1\nFrame Time: 0.1\n0\n"), "CHANNELS count"},
        {"nested too deep", deep, "deeper than 256"},
        {"a stray word", chain(channels, "").insert(good.find("End Site"), "Bone "), "inside joint"},
    };
    TempDir dir;
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.what);
        const std::string path = writeBvh(dir, bad.text);
        ImportCharacter c;
        c.format = "junk";
        std::string reason;
        // Started right before the read's result is checked and stopped right after, so that
        // writing the file and the string searches below don't count.
        AllocationProbe probe;
        EXPECT_FALSE(readBvhCharacter(path, ImportReadOptions{}, c, reason));
        probe.stop();
        // The limit is 1 MiB. A million claimed frames of six doubles would take 48 MB if reserved
        // up front, so storage has to grow with the rows actually found.
        EXPECT_LT(probe.largest(), size_t(1) << 20);  // nothing sized from a lying count
        EXPECT_NE(reason.find(bad.reasonPart), std::string::npos) << reason;
        // The reason must describe the problem without repeating the file's path.
        EXPECT_EQ(reason.find(path), std::string::npos) << reason;
        // A refusal leaves no joints or clips behind, even where the hierarchy was read in full
        // before the motion failed.
        EXPECT_TRUE(c.joints.empty() && c.clips.empty());
    }
    ImportCharacter c;
    std::string reason;
    EXPECT_FALSE(readBvhCharacter(dir.path(), ImportReadOptions{}, c, reason));
    EXPECT_EQ(reason, "not a regular file");
    // A named pipe nobody writes to: refused at once, not waited on.
    const std::string pipe = dir.file("pipe.bvh");
    // Fatal, because without the pipe the next read would be refused for another reason. An
    // ordinary open for reading waits on a pipe until a writer comes, so the file's kind has to be
    // settled without such a wait, or the test would hang here.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(readBvhCharacter(pipe, ImportReadOptions{}, c, reason));
    EXPECT_EQ(reason, "not a regular file");
}

}  // namespace
