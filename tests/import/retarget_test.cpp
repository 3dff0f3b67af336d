// Motion retargeted onto another skeleton. Real captures in two joint
// namings onto CesiumMan, read back through the runtime (skeleton file,
// animation file, pose, deform) and measured against the test's own
// evaluation of the BVH frames: limb directions, the hips' height and travel,
// the feet against the floor. A synthetic humanoid under other names and in
// an A-pose against the capture's T-pose must follow exactly.
#include "import/retarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "animation/animation.h"
#include "import/bone_map.h"
#include "import/bvh_reference.h"
#include "import/conversion.h"
#include "import/import_run.h"
#include "import/imported_folder.h"
#include "import/synthetic_character.h"
#include "skeleton/skeleton.h"
#include "skeleton/skin_deformer.h"
#include "support/temp_dir.h"

namespace {

using Vec = std::array<double, 3>;

Vec minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double length(const Vec& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
double degreesBetween(const Vec& a, const Vec& b) {
    const double c = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (length(a) * length(b));
    return std::acos(std::max(-1.0, std::min(1.0, c))) * 180.0 / 3.14159265358979323846;
}

std::string dataPath(const std::string& name) { return std::string(DRAVIK_TEST_DATA_DIR) + "/" + name; }

// The joints a limb check looks at, in one skeleton's names: per side the
// thigh, knee, ankle, shoulder, elbow and wrist, then the hips and the neck.
struct Limbs {
    std::array<const char*, 6> left, right;
    const char* hips;
    const char* neck;
};

struct Capture {
    const char* file;
    Limbs joints;
};

struct Character {
    const char* label;
    bool contentFolder;  // the demo's baked content, else a file in tests/data
    const char* path;
    Limbs joints;
};

const Capture kCaptures[] = {
    {"bvh/cmu_12_01_walk.bvh",
     {{"LeftUpLeg", "LeftLeg", "LeftFoot", "LeftArm", "LeftForeArm", "LeftHand"},
      {"RightUpLeg", "RightLeg", "RightFoot", "RightArm", "RightForeArm", "RightHand"},
      "Hips",
      "Neck"}},
    {"bvh/cmu_131_03.bvh",
     {{"LeftHip", "LeftKnee", "LeftAnkle", "LeftShoulder", "LeftElbow", "LeftWrist"},
      {"RightHip", "RightKnee", "RightAnkle", "RightShoulder", "RightElbow", "RightWrist"},
      "Hips",
      "Neck"}},
};

const Character kCharacters[] = {
    {"CesiumMan",
     false,
     "gltf/CesiumMan/CesiumMan.glb",
     {{"leg_joint_L_1", "leg_joint_L_2", "leg_joint_L_3", "Skeleton_arm_joint_L__4_", "Skeleton_arm_joint_L__3_",
       "Skeleton_arm_joint_L__2_"},
      {"leg_joint_R_1", "leg_joint_R_2", "leg_joint_R_3", "Skeleton_arm_joint_R", "Skeleton_arm_joint_R__2_",
       "Skeleton_arm_joint_R__3_"},
      "Skeleton_torso_joint_1",
      "Skeleton_neck_joint_1"}},
    {"DemoFighter",
     true,
     "content",
     {{"thigh_l", "shin_l", "foot_l", "upperarm_l", "forearm_l", "hand_l"},
      {"thigh_r", "shin_r", "foot_r", "upperarm_r", "forearm_r", "hand_r"},
      "pelvis",
      "neck"}},
};

// A limb segment: from one joint to the next, in the capture's and the
// character's names.
struct Segment {
    std::string what;
    const char* sourceFrom;
    const char* sourceTo;
    const char* targetFrom;
    const char* targetTo;
};

std::vector<Segment> segments(const Limbs& source, const Limbs& target) {
    std::vector<Segment> out;
    const char* const parts[] = {"thigh", "shin", "", "upper arm", "forearm"};
    for (int side = 0; side < 2; ++side) {
        const auto& s = side == 0 ? source.left : source.right;
        const auto& t = side == 0 ? target.left : target.right;
        for (size_t i : {0u, 1u, 3u, 4u})
            out.push_back({std::string(side == 0 ? "left " : "right ") + parts[i], s[i], s[i + 1], t[i], t[i + 1]});
    }
    out.push_back({"hips to neck", source.hips, source.neck, target.hips, target.neck});
    return out;
}

void PrintTo(const std::tuple<Character, Capture>& p, std::ostream* os) {
    *os << std::get<0>(p).label << " with " << std::get<1>(p).file;
}

int bvhJoint(const bvh_reference::Bvh& bvh, const std::string& name) {
    for (size_t j = 0; j < bvh.joints.size(); ++j)
        if (bvh.joints[j].name == name) return static_cast<int>(j);
    return -1;
}

// The capture's joints with no channel applied: its zero pose.
std::vector<Vec> zeroPose(const bvh_reference::Bvh& bvh) {
    std::vector<Vec> out(bvh.joints.size());
    for (size_t j = 0; j < bvh.joints.size(); ++j) {
        const auto& joint = bvh.joints[j];
        const Vec base = joint.parent < 0 ? Vec{0, 0, 0} : out[static_cast<size_t>(joint.parent)];
        out[j] = {base[0] + joint.offset[0], base[1] + joint.offset[1], base[2] + joint.offset[2]};
    }
    return out;
}

// Bind-pose origins of the folder's bones, from the skeleton file's own
// bind transforms.
std::vector<Vec> bindOrigins(const Skeleton& skeleton) {
    std::vector<Vec> out;
    for (size_t b = 0; b < skeleton.bones.size(); ++b) {
        Vec3 p;
        for (int k = static_cast<int>(b); k >= 0; k = skeleton.bones[static_cast<size_t>(k)].parent)
            p = transformPoint(skeleton.bones[static_cast<size_t>(k)].bindLocal, p);
        out.push_back({p.x, p.y, p.z});
    }
    return out;
}

class CaptureOntoCharacter : public ::testing::TestWithParam<std::tuple<Character, Capture>> {};

TEST_P(CaptureOntoCharacter, LimbsHipsAndFeetFollowTheCaptureAtEveryFrame) {
    const Character& character = std::get<0>(GetParam());
    const Capture& capture = std::get<1>(GetParam());
    const char* build = std::getenv("DRAVIK_BUILD_DIR");
    const std::string characterPath =
        character.contentFolder ? std::string(build ? build : ".") + "/" + character.path : dataPath(character.path);
    const std::vector<Segment> limbs = segments(capture.joints, character.joints);
    bvh_reference::Bvh bvh;
    ASSERT_TRUE(bvh_reference::parseBvh(dataPath(capture.file), bvh));
    ASSERT_GT(bvh.frames.size(), 100u);

    TempDir temp;
    const std::string out = temp.file("out");
    ImportedFolder folder;
    ASSERT_TRUE(importAndLoad(characterPath + " --motion " + dataPath(capture.file), out, folder));
    const std::string clip = std::string(capture.file).substr(4, std::string(capture.file).size() - 8);
    ASSERT_TRUE(folder.hasClip(clip));
    const double height = 1.8;

    // A leg standing straight: the hips above the thigh joint, then the
    // thigh and the shin end to end (the captures' zero poses spread their
    // legs).
    auto standingLeg = [](const std::vector<Vec>& at, int hips, const std::array<int, 3>& leg) {
        const Vec &t = at[static_cast<size_t>(leg[0])], &k = at[static_cast<size_t>(leg[1])],
                  &a = at[static_cast<size_t>(leg[2])];
        return at[static_cast<size_t>(hips)][1] - t[1] + length(minus(k, t)) + length(minus(a, k));
    };

    // The capture's measures: its floor under the lowest joint of the first
    // frame, its ankles above the lowest joint of each foot at rest, its legs.
    const std::vector<Vec> rest = zeroPose(bvh);
    std::vector<Vec> first = bvh_reference::jointPositions(bvh, 0);
    double sourceFloor = first[0][1];
    for (const Vec& p : first) sourceFloor = std::min(sourceFloor, p[1]);
    const int sourceHips = bvhJoint(bvh, capture.joints.hips);
    ASSERT_GE(sourceHips, 0);
    double sourceLeg = 0, sourceAnkleAboveFloor = 0;
    std::vector<int> sourceFeet;
    for (const auto* side : {&capture.joints.left, &capture.joints.right}) {
        const std::array<int, 3> leg{bvhJoint(bvh, (*side)[0]), bvhJoint(bvh, (*side)[1]), bvhJoint(bvh, (*side)[2])};
        for (int j : leg) ASSERT_GE(j, 0) << (*side)[0];
        const int f = leg[2];
        sourceFeet.push_back(f);
        double lowest = rest[static_cast<size_t>(f)][1];
        for (size_t j = 0; j < bvh.joints.size(); ++j)
            for (int a = static_cast<int>(j); a >= 0; a = bvh.joints[static_cast<size_t>(a)].parent)
                if (a == f) lowest = std::min(lowest, rest[j][1]);
        sourceAnkleAboveFloor += 0.5 * (rest[static_cast<size_t>(f)][1] - lowest);
        sourceLeg += 0.5 * standingLeg(rest, sourceHips, leg);
    }

    // The character's: the floor at y = 0 under its skin, its ankles and legs.
    const std::vector<Vec> bind = bindOrigins(folder.skeleton());
    const int targetHips = folder.boneOf(character.joints.hips);
    ASSERT_GT(targetHips, 0);
    double targetAnkle = 0, targetLeg = 0;
    std::vector<int> targetFeet;
    for (const auto* side : {&character.joints.left, &character.joints.right}) {
        const std::array<int, 3> leg{folder.boneOf((*side)[0]), folder.boneOf((*side)[1]), folder.boneOf((*side)[2])};
        for (int j : leg) ASSERT_GT(j, 0) << (*side)[0];
        targetFeet.push_back(leg[2]);
        targetAnkle += 0.5 * bind[static_cast<size_t>(leg[2])][1];
        targetLeg += 0.5 * standingLeg(bind, targetHips, leg);
    }
    const double ratio = targetLeg / sourceLeg;
    ASSERT_GT(ratio, 0);

    std::vector<std::array<int, 4>> joints;  // source from, to; our bone from, to
    for (const Segment& s : limbs) {
        joints.push_back({bvhJoint(bvh, s.sourceFrom), bvhJoint(bvh, s.sourceTo), folder.boneOf(s.targetFrom),
                          folder.boneOf(s.targetTo)});
        for (int i = 0; i < 2; ++i) ASSERT_GE(joints.back()[static_cast<size_t>(i)], 0) << s.what;
        for (int i = 2; i < 4; ++i) ASSERT_GT(joints.back()[static_cast<size_t>(i)], 0) << s.what;
    }

    // The report names every pair the check relies on.
    std::ifstream reportFile(out + "/import.txt");
    const std::string report((std::istreambuf_iterator<char>(reportFile)), std::istreambuf_iterator<char>());
    for (const Segment& s : limbs)
        for (const auto& [from, to] :
             {std::make_pair(s.sourceFrom, s.targetFrom), std::make_pair(s.sourceTo, s.targetTo)})
            EXPECT_NE(report.find(std::string("pair: '") + from + "' -> '" + to + "'"), std::string::npos) << from;
    EXPECT_NE(report.find("unmatched in the motion: 'LThumb'"), std::string::npos);

    std::string error;
    double worstAngle = 0, worstHeight = 0, worstTravel = 0, worstFoot = -1, worstStance = 0;
    std::string worstSegment;
    size_t worstFrame = 0;
    Vec sourceStart{}, targetStart{};
    for (size_t frame = 0; frame < bvh.frames.size(); ++frame) {
        const std::vector<Vec> source = bvh_reference::jointPositions(bvh, frame);
        ImportedFolder::Frame pose;
        ASSERT_TRUE(folder.sample(clip, frame * bvh.frameTime, pose, error)) << error;
        const std::vector<Vec>& target = pose.boneOrigins;
        for (size_t s = 0; s < joints.size(); ++s) {
            const auto& j = joints[s];
            const double angle =
                degreesBetween(minus(source[static_cast<size_t>(j[1])], source[static_cast<size_t>(j[0])]),
                               minus(target[static_cast<size_t>(j[3])], target[static_cast<size_t>(j[2])]));
            if (angle > worstAngle) {
                worstAngle = angle;
                worstSegment = limbs[s].what;
                worstFrame = frame;
            }
        }
        const Vec& sh = source[static_cast<size_t>(sourceHips)];
        const Vec& th = target[static_cast<size_t>(targetHips)];
        const double expectedHeight = targetAnkle + ratio * (sh[1] - sourceFloor - sourceAnkleAboveFloor);
        worstHeight = std::max(worstHeight, std::fabs(th[1] - expectedHeight));
        if (frame == 0) {
            sourceStart = sh;
            targetStart = th;
        }
        for (int axis : {0, 2}) {
            const double expected = ratio * (sh[static_cast<size_t>(axis)] - sourceStart[static_cast<size_t>(axis)]);
            worstTravel = std::max(worstTravel, std::fabs(th[static_cast<size_t>(axis)] -
                                                          targetStart[static_cast<size_t>(axis)] - expected));
        }
        // How much deeper below the floor the character's ankles go than the
        // capture's (scaled); each stands on its own floor.
        {
            double targetLow = 1e9, sourceLow = 1e9;
            for (int side = 0; side < 2; ++side) {
                const size_t s = static_cast<size_t>(side);
                targetLow = std::min(targetLow, target[static_cast<size_t>(targetFeet[s])][1] - targetAnkle);
                sourceLow = std::min(sourceLow, ratio * (source[static_cast<size_t>(sourceFeet[s])][1] - sourceFloor -
                                                         sourceAnkleAboveFloor));
            }
            worstStance = std::max(worstStance, std::fabs(targetLow - sourceLow));
        }
        for (int side = 0; side < 2; ++side) {
            const double sourceDepth =
                std::max(0.0, -ratio * (source[static_cast<size_t>(sourceFeet[static_cast<size_t>(side)])][1] -
                                        sourceFloor - sourceAnkleAboveFloor));
            const double targetDepth =
                std::max(0.0, -(target[static_cast<size_t>(targetFeet[static_cast<size_t>(side)])][1] - targetAnkle));
            worstFoot = std::max(worstFoot, targetDepth - sourceDepth);
        }
    }
    EXPECT_LE(worstAngle, 5.0) << worstSegment << " at frame " << worstFrame;
    EXPECT_LE(worstHeight, 0.01 * height);
    EXPECT_LE(worstTravel, 0.01 * height);
    EXPECT_LE(worstFoot, 0.01 * height);
    // The lower ankle stands as high over the floor as the capture's does
    // (scaled): within 2.5% of the height, the legs' proportions differing.
    EXPECT_LE(worstStance, 0.025 * height);
    // Keys at the capture's frame times.
    Animation anim;
    ASSERT_TRUE(anim.loadFromFile(folder.clipFile(clip)));
    const auto& keys = anim.boneTracks[static_cast<size_t>(targetHips)].times;
    ASSERT_EQ(keys.size(), bvh.frames.size());
    for (size_t k = 0; k < keys.size(); ++k) ASSERT_NEAR(keys[k], k * bvh.frameTime * 1000.0, 1e-3) << k;
    // The capture walks: the measure of travel is not trivially met.
    const std::vector<Vec> last = bvh_reference::jointPositions(bvh, bvh.frames.size() - 1);
    EXPECT_GT(ratio * length(minus(last[static_cast<size_t>(sourceHips)], sourceStart)), 0.3);
}

INSTANTIATE_TEST_SUITE_P(TwoNamings, CaptureOntoCharacter,
                         ::testing::Combine(::testing::ValuesIn(kCharacters), ::testing::ValuesIn(kCaptures)),
                         [](const ::testing::TestParamInfo<std::tuple<Character, Capture>>& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    (info.index % 2 == 0 ? "Cmu12Walk" : "Cmu131Hop");
                         });

// --- a synthetic humanoid -----------------------------------------------------

struct Names {
    const char* hips;
    const char* spine;
    const char* chest;
    const char* neck;
    const char* head;
    std::array<const char*, 2> upperArm, forearm, hand, thigh, shin, foot, toe;
};

const Names kCaptureNames{"Hips",
                          "LowerBack",
                          "Spine1",
                          "Neck",
                          "Head",
                          {"LeftArm", "RightArm"},
                          {"LeftForeArm", "RightForeArm"},
                          {"LeftHand", "RightHand"},
                          {"LeftUpLeg", "RightUpLeg"},
                          {"LeftLeg", "RightLeg"},
                          {"LeftFoot", "RightFoot"},
                          {"LeftToeBase", "RightToeBase"}};
const Names kRigNames{"pelvis",
                      "spine_01",
                      "spine_02",
                      "neck_01",
                      "head",
                      {"upperarm_l", "upperarm_r"},
                      {"lowerarm_l", "lowerarm_r"},
                      {"hand_l", "hand_r"},
                      {"thigh_l", "thigh_r"},
                      {"calf_l", "calf_r"},
                      {"foot_l", "foot_r"},
                      {"ball_l", "ball_r"}};

// A humanoid in our axes (+Y up, facing +Z, left +X), `size` times a
// figure of about 1.75. The arms leave the shoulders turned `armDown`
// radians below the horizontal, by the joints' rest rotations; the bones run
// along the joints' own x axes.
ImportCharacter humanoid(const Names& n, double armDown, double size) {
    ImportCharacter c;
    c.format = "BVH";
    c.capturedFrames = true;
    auto joint = [&](const char* name, int parent, Vec t, std::array<double, 4> r = {1, 0, 0, 0}) {
        ImportJoint j;
        j.name = name;
        j.parent = parent;
        j.rest.translation = {size * t[0], size * t[1], size * t[2]};
        j.rest.rotation = r;
        c.joints.push_back(j);
        return static_cast<int>(c.joints.size()) - 1;
    };
    const int hips = joint(n.hips, -1, {0, 0.95, 0});
    const int spine = joint(n.spine, hips, {0, 0.12, -0.01});
    const int chest = joint(n.chest, spine, {0, 0.2, 0.01});
    const int neck = joint(n.neck, chest, {0, 0.2, 0});
    joint(n.head, neck, {0, 0.12, 0.02});
    for (int side = 0; side < 2; ++side) {
        const double x = side == 0 ? 1 : -1;
        const int upper = joint(n.upperArm[static_cast<size_t>(side)], chest, {x * 0.18, 0.15, 0},
                                synthetic::axisAngle(0, 0, 1, -x * armDown));
        const int fore = joint(n.forearm[static_cast<size_t>(side)], upper, {x * 0.28, 0, 0});
        joint(n.hand[static_cast<size_t>(side)], fore, {x * 0.25, 0, 0});
    }
    for (int side = 0; side < 2; ++side) {
        const double x = side == 0 ? 1 : -1;
        const int thigh = joint(n.thigh[static_cast<size_t>(side)], hips, {x * 0.1, -0.05, 0});
        const int shin = joint(n.shin[static_cast<size_t>(side)], thigh, {0, -0.42, 0.01});
        const int foot = joint(n.foot[static_cast<size_t>(side)], shin, {0, -0.4, -0.01});
        joint(n.toe[static_cast<size_t>(side)], foot, {0, -0.06, 0.13});
    }
    return c;
}

// Every joint of the motion turning on its own, the hips travelling forward
// and bobbing: 40 keys at 30 per second.
ImportClip wildMotion(const ImportCharacter& c) {
    ImportClip clip;
    clip.name = "wild";
    std::vector<double> times;
    for (int k = 0; k < 40; ++k) times.push_back(k / 30.0);
    for (size_t j = 0; j < c.joints.size(); ++j) {
        std::vector<std::array<double, 4>> keys;
        for (double t : times) {
            const double f = static_cast<double>(j) + 1;
            const auto turn = synthetic::axisAngle(std::sin(f), std::cos(2 * f), 0.5 + 0.3 * std::sin(3 * f),
                                                   0.6 * std::sin(2.5 * t + f));
            keys.push_back(multiplyQuats(c.joints[j].rest.rotation, turn));
        }
        clip.channels.push_back(
            synthetic::rotationChannel(static_cast<int>(j), ImportInterpolation::Linear, times, keys));
    }
    std::vector<std::array<double, 3>> hips;
    for (double t : times) {
        const auto& r = c.joints[0].rest.translation;
        hips.push_back({r[0] + 0.1 * std::sin(3 * t), r[1] + 0.05 * std::sin(6 * t), r[2] + 1.2 * t});
    }
    clip.channels.push_back(
        synthetic::vectorChannel(0, ImportPath::Translation, ImportInterpolation::Linear, times, hips));
    return clip;
}

std::vector<Vec> ourOrigins(const ImportCharacter& c, const ConvertedSkeleton& sk, const ImportClip* clip, double t) {
    std::vector<Vec> out;
    for (const ImportMatrix& m : jointWorldMatrices(c, sampleLocalTransforms(c, clip, t)))
        out.push_back(transformPoint(sk.conversion, matrixTranslation(m)));
    return out;
}

TEST(RetargetSynthetic, TheSameSkeletonUnderOtherNamesInAnAPoseFollowsExactly) {
    ImportCharacter motion = humanoid(kCaptureNames, 0.0, 10.0);  // T-pose, in centimetre-like units
    motion.clips.push_back(wildMotion(motion));
    const ImportCharacter target = humanoid(kRigNames, 0.7, 1.0);  // A-pose

    Conversion targetConversion;
    std::string reason;
    ASSERT_TRUE(buildSkeleton(target, ConversionOptions{}, targetConversion, reason)) << reason;
    RetargetedMotion result;
    ASSERT_TRUE(retargetMotion(target, targetConversion.skeleton, motion, {}, result, reason)) << reason;
    ASSERT_EQ(result.clips.size(), 1u);
    // Every joint pairs up but the toes' ends (there are none) and nothing is left over.
    EXPECT_EQ(result.map.pairs.size(), motion.joints.size());
    EXPECT_TRUE(result.map.unmatchedSource.empty());
    EXPECT_TRUE(result.map.unmatchedTarget.empty());
    for (const BonePair& p : result.map.pairs)
        EXPECT_EQ(p.source, p.target) << motion.joints[static_cast<size_t>(p.source)].name << " -> "
                                      << target.joints[static_cast<size_t>(p.target)].name;

    Conversion motionConversion;
    ASSERT_TRUE(buildSkeleton(motion, ConversionOptions{}, motionConversion, reason)) << reason;
    const double height = targetConversion.skeleton.height;
    // Both figures are 1.8 tall in our space: the motion plays at its own size.
    EXPECT_NEAR(result.legRatio, 1.0, 1e-9);
    const ImportClip& clip = result.clips[0];
    for (const ImportChannel& ch : clip.channels) EXPECT_EQ(ch.times, motion.clips[0].channels[0].times);
    double worst = 0;
    for (double t : motion.clips[0].channels[0].times) {
        const std::vector<Vec> source = ourOrigins(motion, motionConversion.skeleton, &motion.clips[0], t);
        const std::vector<Vec> moved = ourOrigins(target, targetConversion.skeleton, &clip, t);
        for (size_t j = 0; j < source.size(); ++j) worst = std::max(worst, length(minus(source[j], moved[j])));
    }
    EXPECT_LE(worst, 1e-5 * height);
}

// The parts of one humanoid under each naming family real files use, and
// under names that say nothing (found by the hierarchy and the rest
// positions): every part lands on the same joint.
TEST(BoneMapParts, EveryNamingFamilyFindsTheSameParts) {
    const Names families[] = {
        kCaptureNames,
        kRigNames,
        {"Hips",
         "lowerback",
         "Chest",
         "Neck",
         "Head",
         {"LeftShoulder", "RightShoulder"},
         {"LeftElbow", "RightElbow"},
         {"LeftWrist", "RightWrist"},
         {"LeftHip", "RightHip"},
         {"LeftKnee", "RightKnee"},
         {"LeftAnkle", "RightAnkle"},
         {"LeftToe", "RightToe"}},
        {"mixamorig:Hips",
         "mixamorig:Spine",
         "mixamorig:Spine1",
         "mixamorig:Neck",
         "mixamorig:Head",
         {"mixamorig:LeftArm", "mixamorig:RightArm"},
         {"mixamorig:LeftForeArm", "mixamorig:RightForeArm"},
         {"mixamorig:LeftHand", "mixamorig:RightHand"},
         {"mixamorig:LeftUpLeg", "mixamorig:RightUpLeg"},
         {"mixamorig:LeftLeg", "mixamorig:RightLeg"},
         {"mixamorig:LeftFoot", "mixamorig:RightFoot"},
         {"mixamorig:LeftToeBase", "mixamorig:RightToeBase"}},
        {"hips",
         "spine",
         "chest",
         "neck",
         "head",
         {"upper_arm.L", "upper_arm.R"},
         {"forearm.L", "forearm.R"},
         {"hand.L", "hand.R"},
         {"thigh.L", "thigh.R"},
         {"shin.L", "shin.R"},
         {"foot.L", "foot.R"},
         {"toe.L", "toe.R"}},
        {"j0",
         "j1",
         "j2",
         "j3",
         "j4",
         {"j5", "j8"},
         {"j6", "j9"},
         {"j7", "j10"},
         {"j11", "j15"},
         {"j12", "j16"},
         {"j13", "j17"},
         {"j14", "j18"}},
    };
    // The humanoid's joints by part (see humanoid()); it has no clavicles.
    std::array<int, kBodyPartCount> expected;
    expected.fill(-1);
    const std::pair<BodyPart, int> at[] = {
        {BodyPart::Hips, 0},         {BodyPart::Spine, 1},      {BodyPart::Chest, 2},
        {BodyPart::Neck, 3},         {BodyPart::Head, 4},       {BodyPart::LeftUpperArm, 5},
        {BodyPart::LeftForearm, 6},  {BodyPart::LeftHand, 7},   {BodyPart::RightUpperArm, 8},
        {BodyPart::RightForearm, 9}, {BodyPart::RightHand, 10}, {BodyPart::LeftThigh, 11},
        {BodyPart::LeftShin, 12},    {BodyPart::LeftFoot, 13},  {BodyPart::LeftToe, 14},
        {BodyPart::RightThigh, 15},  {BodyPart::RightShin, 16}, {BodyPart::RightFoot, 17},
        {BodyPart::RightToe, 18},
    };
    for (const auto& [part, joint] : at) expected[static_cast<size_t>(part)] = joint;
    for (const Names& names : families)
        for (double armDown : {0.0, 0.7})
            for (bool mirrored : {false, true}) {
                ImportCharacter c = humanoid(names, armDown, 1.0);
                // Mirrored in x, the joints named left lie on the right: names
                // tell the sides where they say them, else the positions do.
                const bool named = names.hips != std::string("j0");
                if (mirrored)
                    for (ImportJoint& j : c.joints) {
                        j.rest.translation[0] = -j.rest.translation[0];
                        j.rest.rotation = {j.rest.rotation[0], j.rest.rotation[1], -j.rest.rotation[2],
                                           -j.rest.rotation[3]};
                    }
                Conversion conversion;
                std::string reason;
                ASSERT_TRUE(buildSkeleton(c, ConversionOptions{}, conversion, reason)) << reason;
                BodyParts parts;
                ASSERT_TRUE(findBodyParts(c, conversion.skeleton, parts, reason)) << names.hips << ": " << reason;
                for (size_t p = 0; p < kBodyPartCount; ++p) {
                    // Unnamed and mirrored, each side's part is the other side's joint.
                    size_t want = p;
                    if (mirrored && !named && p >= static_cast<size_t>(BodyPart::LeftThigh))
                        want = p < static_cast<size_t>(BodyPart::RightThigh) ? p + 8 : p - 8;
                    EXPECT_EQ(parts.joint[p], expected[want])
                        << names.thigh[0] << " family, arms down " << armDown << (mirrored ? ", mirrored" : "") << ": "
                        << bodyPartName(static_cast<BodyPart>(p));
                }
                for (BodyPart p :
                     {BodyPart::LeftThigh, BodyPart::RightShin, BodyPart::LeftUpperArm, BodyPart::RightHand})
                    EXPECT_EQ(parts.how[static_cast<size_t>(p)], named ? "by name" : "by the hierarchy")
                        << names.thigh[0];
            }
}

// --- a content folder as the character ---------------------------------------

// The demo's content read back and written again: every bone of each of its
// animations stands where the original folder's runtime puts it.
TEST(ContentFolderCharacter, TheDemoFighterPlaysItsOwnClipsAsBefore) {
    const char* build = std::getenv("DRAVIK_BUILD_DIR");
    const std::string content = std::string(build ? build : ".") + "/content";
    Skeleton original;
    ASSERT_TRUE(original.load(content + "/fighter.skel"));
    TempDir temp;
    const std::string out = temp.file("out");
    ImportedFolder folder;
    ASSERT_TRUE(importAndLoad(content, out, folder));
    std::string error;
    double worst = 0;
    size_t compared = 0;
    for (const char* clip : {"idle", "step_amateur", "step_energetic"}) {
        ASSERT_TRUE(folder.hasClip(clip)) << clip;
        Animation anim;
        ASSERT_TRUE(anim.loadFromFile(content + "/" + clip + ".anim"));
        for (double ms = 0; ms <= anim.duration; ms += anim.duration / 7) {
            AnimationCursor cursor;
            anim.sample(static_cast<float>(ms), cursor);
            const Pose pose = cursor.currentPose();
            SkinDeformer mesh(&original);
            mesh.applyPose(pose);
            mesh.deform();
            Matrix4 heading;
            pose.rootHeading().toMatrix(heading);
            ImportedFolder::Frame frame;
            ASSERT_TRUE(folder.sample(clip, ms / 1000.0, frame, error)) << error;
            for (uint32_t b = 1; b < original.boneCount; ++b) {
                const Vec3 p = transformPoint(heading, transformPoint(mesh.boneStates[b].modelMatrix, Vec3()));
                const Vec3& t = pose.rootTranslation();
                const int ours = folder.boneOf(original.bones[b].name);
                ASSERT_GT(ours, 0) << original.bones[b].name;
                worst = std::max(worst, length(minus(frame.boneOrigins[static_cast<size_t>(ours)],
                                                     folder.toOurs({p.x + t.x, p.y + t.y, p.z + t.z}))));
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 100u);
    EXPECT_LE(worst, 1e-4 * 1.8);
}

// --- bad input ------------------------------------------------------------------

TEST(RetargetRefuses, AMotionWithoutLegsOrSpine) {
    const ImportCharacter target = humanoid(kRigNames, 0.7, 1.0);
    Conversion targetConversion;
    std::string reason;
    ASSERT_TRUE(buildSkeleton(target, ConversionOptions{}, targetConversion, reason)) << reason;
    struct Case {
        const char* what;
        std::vector<int> keep;  // joints of the humanoid kept (parents first)
        const char* says;
    };
    // 0 hips, 1 spine, 2 chest, 3 neck, 4 head, 5-7 left arm, 8-10 right arm, 11-14 left leg, 15-18 right leg.
    const Case cases[] = {
        {"no legs", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "no legs"},
        {"one leg", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, "no legs"},
        {"no spine", {0, 11, 12, 13, 14, 15, 16, 17, 18}, "no spine"},
    };
    for (const Case& c : cases) {
        const ImportCharacter whole = humanoid(kCaptureNames, 0.0, 10.0);
        ImportCharacter motion;
        motion.format = whole.format;
        std::vector<int> index(whole.joints.size(), -1);
        for (int j : c.keep) {
            ImportJoint joint = whole.joints[static_cast<size_t>(j)];
            joint.parent = joint.parent < 0 ? -1 : index[static_cast<size_t>(joint.parent)];
            index[static_cast<size_t>(j)] = static_cast<int>(motion.joints.size());
            motion.joints.push_back(joint);
        }
        motion.clips.push_back(wildMotion(motion));
        RetargetedMotion result;
        reason.clear();
        EXPECT_FALSE(retargetMotion(target, targetConversion.skeleton, motion, {}, result, reason)) << c.what;
        EXPECT_NE(reason.find(c.says), std::string::npos) << c.what << ": " << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    }
}

TEST(RetargetRefuses, AMapNamingAJointThatDoesNotExist) {
    ImportCharacter motion = humanoid(kCaptureNames, 0.0, 10.0);
    motion.clips.push_back(wildMotion(motion));
    const ImportCharacter target = humanoid(kRigNames, 0.7, 1.0);
    Conversion targetConversion;
    std::string reason;
    ASSERT_TRUE(buildSkeleton(target, ConversionOptions{}, targetConversion, reason)) << reason;
    const std::pair<const char*, const char*> lines[][1] = {{{"LeftHnd", "hand_l"}}, {{"LeftHand", "hand_left"}}};
    const char* const says[] = {"the motion has no joint 'LeftHnd'", "the character has no joint 'hand_left'"};
    for (size_t i = 0; i < 2; ++i) {
        RetargetedMotion result;
        EXPECT_FALSE(retargetMotion(target, targetConversion.skeleton, motion,
                                    {{lines[i][0].first, lines[i][0].second}}, result, reason));
        EXPECT_NE(reason.find(says[i]), std::string::npos) << reason;
    }
    // A map line that names both replaces the automatic pair of either joint.
    RetargetedMotion result;
    ASSERT_TRUE(retargetMotion(target, targetConversion.skeleton, motion, {{"LeftHand", "hand_r"}}, result, reason))
        << reason;
    int pairsOfRightHand = 0;
    for (const BonePair& p : result.map.pairs)
        if (target.joints[static_cast<size_t>(p.target)].name == std::string("hand_r")) {
            ++pairsOfRightHand;
            EXPECT_EQ(motion.joints[static_cast<size_t>(p.source)].name, "LeftHand");
            EXPECT_EQ(p.how, "--map");
        }
    EXPECT_EQ(pairsOfRightHand, 1);
}

// Through the program: one line naming the file and the fault, status 1, and
// no folder written.
TEST(RetargetRefuses, TheProgramSaysWhatIsWrongInOneLineAndWritesNothing) {
    TempDir temp;
    // A capture of a spine and arms only.
    const std::string noLegs =
        temp.write("nolegs.bvh",
                   "HIERARCHY\nROOT Hips\n{\n OFFSET 0 0 0\n CHANNELS 6 Xposition Yposition "
                   "Zposition Zrotation Yrotation Xrotation\n JOINT Chest\n {\n  OFFSET 0 5 0\n"
                   "  CHANNELS 3 Zrotation Yrotation Xrotation\n  End Site\n  {\n   OFFSET 0 5 0\n"
                   "  }\n }\n}\nMOTION\nFrames: 2\nFrame Time: 0.1\n0 0 0 0 0 0 0 0 0\n"
                   "0 0 0 0 0 0 0 0 0\n");
    const std::string garbage = temp.write("garbage.bvh", "HIERARCHY\nROOT Hips\n{\n OFFSET 0 0");
    const std::string badMap = temp.write("bad.map", "# ours\nLeftUpLeg = leg_joint_L_1\nLeftFoot = no_such_joint\n");
    const std::string walk = dataPath("bvh/cmu_12_01_walk.bvh");
    const std::string cesium = dataPath("gltf/CesiumMan/CesiumMan.glb");
    struct Case {
        std::string args;
        std::string file;  // the file the line names
        const char* says;
    };
    const Case cases[] = {
        {cesium + " --motion " + noLegs, noLegs, "the motion has no legs"},
        {cesium + " --motion " + garbage, garbage, ""},
        {cesium + " --motion " + walk + " --map " + badMap, walk, "the character has no joint 'no_such_joint'"},
        {cesium + " --motion " + temp.file("missing.bvh"), temp.file("missing.bvh"), ""},
    };
    for (const Case& c : cases) {
        const std::string out = temp.file("out");
        const ImportRun run = runDravikImport(c.args, out);
        EXPECT_EQ(run.status, 1) << c.args << ": " << run.err;
        EXPECT_EQ(run.err.rfind("dravik-import: " + c.file + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(std::ifstream(out + "/import.txt").good()) << c.args;
    }
}

}  // namespace
