// Motion retargeted onto another skeleton, without a real capture: a
// synthetic humanoid under other names and in an A-pose against the
// capture's T-pose must follow exactly; every naming family finds the same
// parts; the demo's content folder as the character plays its own clips as
// before; and what cannot be retargeted is refused in one line. (Real
// captures onto real characters: retarget_capture_test.cpp.)
#include "import/retarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "animation/animation.h"
#include "import/bone_map.h"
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

std::string dataPath(const std::string& name) { return std::string(DRAVIK_TEST_DATA_DIR) + "/" + name; }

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

// Extra joints on the character (a twist bone halfway along each upper arm,
// the forearm hanging from it, and a sword in the right hand) stay unpaired,
// keep their bind rotations relative to their parents, and the joints around
// them still follow the motion exactly (at the character's size: a sword
// raised above the head makes it taller, so the rest of it smaller).
void expectExtraJointsKeepTheirBindRotations(const ImportVec3& sword) {
    ImportCharacter motion = humanoid(kCaptureNames, 0.0, 10.0);
    motion.clips.push_back(wildMotion(motion));
    ImportCharacter target = humanoid(kRigNames, 0.0, 1.0);
    const size_t plainJoints = target.joints.size();
    auto add = [&](const char* name, int parent, ImportVec3 at) {
        ImportJoint j;
        j.name = name;
        j.parent = parent;
        j.rest.translation = at;
        target.joints.push_back(j);
        return static_cast<int>(target.joints.size()) - 1;
    };
    for (int side = 0; side < 2; ++side) {
        const int upper = side == 0 ? 5 : 8, fore = upper + 1;  // see humanoid()
        const double x = side == 0 ? 1 : -1;
        const int twist = add(side == 0 ? "upperarm_twist_l" : "upperarm_twist_r", upper, {x * 0.14, 0, 0});
        target.joints[static_cast<size_t>(fore)].parent = twist;
        target.joints[static_cast<size_t>(fore)].rest.translation = {x * 0.14, 0, 0};
    }
    const int prop = add("sword", 10, {-0.05, 0, 0.05});
    add("sword_tip", prop, sword);

    Conversion targetConversion, motionConversion;
    std::string reason;
    ASSERT_TRUE(buildSkeleton(target, ConversionOptions{}, targetConversion, reason)) << reason;
    ASSERT_TRUE(buildSkeleton(motion, ConversionOptions{}, motionConversion, reason)) << reason;
    RetargetedMotion result;
    ASSERT_TRUE(retargetMotion(target, targetConversion.skeleton, motion, {}, result, reason)) << reason;
    EXPECT_EQ(result.map.pairs.size(), plainJoints);
    std::vector<int> unpaired(result.map.unmatchedTarget);
    std::sort(unpaired.begin(), unpaired.end());
    EXPECT_EQ(unpaired, (std::vector<int>{19, 20, 21, 22}));
    const ImportClip& clip = result.clips.at(0);
    for (const ImportChannel& ch : clip.channels) EXPECT_LT(static_cast<size_t>(ch.joint), plainJoints);

    const double height = targetConversion.skeleton.height;
    double worstFollow = 0, worstProp = 0;
    const std::vector<ImportMatrix> bind = jointWorldMatrices(target, sampleLocalTransforms(target, nullptr, 0));
    for (double t : motion.clips[0].channels[0].times) {
        const std::vector<Vec> source = ourOrigins(motion, motionConversion.skeleton, &motion.clips[0], t);
        const std::vector<Vec> moved = ourOrigins(target, targetConversion.skeleton, &clip, t);
        for (size_t j = 0; j < plainJoints; ++j) {
            const Vec scaled{result.legRatio * source[j][0], result.legRatio * source[j][1], result.legRatio * source[j][2]};
            worstFollow = std::max(worstFollow, length(minus(scaled, moved[j])));
        }
        // The sword's tip where the hand holds it in the bind pose.
        const std::vector<ImportMatrix> world = jointWorldMatrices(target, sampleLocalTransforms(target, &clip, t));
        ImportMatrix handInverse, bindHandInverse;
        ASSERT_TRUE(invertMatrix(world[10], handInverse));
        ASSERT_TRUE(invertMatrix(bind[10], bindHandInverse));
        const ImportVec3 tip = transformPoint(handInverse, matrixTranslation(world[22]));
        const ImportVec3 bindTip = transformPoint(bindHandInverse, matrixTranslation(bind[22]));
        worstProp = std::max(worstProp, length(minus({tip[0], tip[1], tip[2]}, {bindTip[0], bindTip[1], bindTip[2]})));
    }
    EXPECT_LE(worstFollow, 1e-5 * height);
    EXPECT_LE(worstProp, 1e-9);
}

TEST(RetargetSynthetic, ExtraJointsOnTheCharacterKeepTheirBindRotations) {
    // The sword held forward, and held up above the head (where the highest
    // chain from the hips is the arm, and the names tell the head).
    for (const ImportVec3 sword : {ImportVec3{0, -0.1, 0.6}, ImportVec3{0, 0.8, 0}}) {
        SCOPED_TRACE(sword[1] > 0 ? "sword up" : "sword forward");
        ASSERT_NO_FATAL_FAILURE(expectExtraJointsKeepTheirBindRotations(sword));
    }
}

// One humanoid's joints under each naming family real files use, and under
// names that say nothing.
const Names kNamingFamilies[] = {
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
    // CesiumMan's: its left arm numbered from the hand, its right from the shoulder.
    {"Skeleton_torso_joint_1",
     "Skeleton_torso_joint_2",
     "torso_joint_3",
     "Skeleton_neck_joint_1",
     "Skeleton_neck_joint_2",
     {"Skeleton_arm_joint_L__4_", "Skeleton_arm_joint_R"},
     {"Skeleton_arm_joint_L__3_", "Skeleton_arm_joint_R__2_"},
     {"Skeleton_arm_joint_L__2_", "Skeleton_arm_joint_R__3_"},
     {"leg_joint_L_1", "leg_joint_R_1"},
     {"leg_joint_L_2", "leg_joint_R_2"},
     {"leg_joint_L_3", "leg_joint_R_3"},
     {"leg_joint_L_5", "leg_joint_R_5"}},
    // The demo fighter's (it has no toes; "toe_l" as its family would say it).
    {"pelvis",
     "spine",
     "chest",
     "neck",
     "head",
     {"upperarm_l", "upperarm_r"},
     {"forearm_l", "forearm_r"},
     {"hand_l", "hand_r"},
     {"thigh_l", "thigh_r"},
     {"shin_l", "shin_r"},
     {"foot_l", "foot_r"},
     {"toe_l", "toe_r"}},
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

// The parts of one humanoid under each naming family real files use, and
// under names that say nothing (found by the hierarchy and the rest
// positions): every part lands on the same joint.
TEST(BoneMapParts, EveryNamingFamilyFindsTheSameParts) {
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
    for (const Names& names : kNamingFamilies)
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
                // CesiumMan's right arm counts up from the shoulder where its
                // left counts down: names cannot order it, the hierarchy does.
                const bool rightArmNamed = named && names.upperArm[1] != std::string("Skeleton_arm_joint_R");
                for (BodyPart p :
                     {BodyPart::LeftThigh, BodyPart::RightShin, BodyPart::LeftUpperArm, BodyPart::RightHand})
                    EXPECT_EQ(parts.how[static_cast<size_t>(p)],
                              (p == BodyPart::RightHand ? rightArmNamed : named) ? "by name" : "by the hierarchy")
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

// The map file: pairs, comments and blank lines; any other line, and a file
// that is not a regular one of reasonable size, refused naming what is wrong.
TEST(BoneMapFile, ReadsPairsAndRefusesAnythingElse) {
    TempDir temp;
    std::vector<std::pair<std::string, std::string>> lines;
    std::string reason;
    ASSERT_TRUE(readBoneMapFile(temp.write("good.map", "# capture = character\n\n  LeftUpLeg =  thigh_l # left\r\n"
                                                       "mixamorig:Hips=pelvis\n\t\nArmature|Spine = spine_01"),
                                lines, reason))
        << reason;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"LeftUpLeg", "thigh_l"}, {"mixamorig:Hips", "pelvis"}, {"Armature|Spine", "spine_01"}};
    EXPECT_EQ(lines, expected);

    const std::pair<const char*, const char*> refused[] = {
        {"LeftUpLeg thigh_l\n", "line 1 is not SOURCE = TARGET"},
        {"# ours\nLeftUpLeg =\n", "line 2 is not SOURCE = TARGET"},
        {"Hips = pelvis\n = thigh_l\n", "line 2 is not SOURCE = TARGET"},
        {"LeftUpLeg = thigh_l = thigh_r\n", "line 1 is not SOURCE = TARGET"},
        {"LeftUpLeg = # thigh_l\n", "line 1 is not SOURCE = TARGET"},
    };
    for (const auto& [text, says] : refused) {
        lines.clear();
        EXPECT_FALSE(readBoneMapFile(temp.write("bad.map", text), lines, reason)) << text;
        EXPECT_EQ(reason, says) << text;
    }
    for (const std::string& path :
         {temp.path(), temp.file("missing.map"), temp.write("huge.map", std::string((1 << 20) + 1, '#'))}) {
        EXPECT_FALSE(readBoneMapFile(path, lines, reason)) << path;
        EXPECT_EQ(reason, "cannot be read (not a regular file of at most 1 MiB)") << path;
    }
}

// Through the program a map line replaces the automatic pairs of its joints,
// and the report says so: the capture's clavicle drives CesiumMan's upper arm.
TEST(BoneMapFile, ThroughTheProgramALineReplacesTheAutomaticPairs) {
    TempDir temp;
    const std::string map = temp.write("walk.map", "LeftShoulder = Skeleton_arm_joint_L__4_\n");
    const std::string out = temp.file("out");
    const ImportRun run = runDravikImport(dataPath("gltf/CesiumMan/CesiumMan.glb") + " --motion " +
                                              dataPath("bvh/cmu_12_01_walk.bvh") + " --map " + map,
                                          out);
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream in(out + "/import.txt");
    const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(report.find("\npair: 'LeftShoulder' -> 'Skeleton_arm_joint_L__4_', --map\n"), std::string::npos)
        << report;
    EXPECT_EQ(report.find("pair: 'LeftArm' ->"), std::string::npos) << report;
    EXPECT_NE(report.find("\nunmatched in the motion: 'LeftArm'\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\npair: 'LeftForeArm' -> 'Skeleton_arm_joint_L__3_'"), std::string::npos) << report;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Two captures in the repertoire: each clip one action under its own name,
// the walk the amateur step by its name, and the hop the energetic one by
// --action, as the report says.
TEST(RetargetRepertoire, EachCaptureIsOneActionOfItsNameAndAStyleWhereActionPutsIt) {
    TempDir temp;
    const std::string out = temp.file("out");
    const ImportRun run =
        runDravikImport(dataPath("gltf/CesiumMan/CesiumMan.glb") + " --motion " + dataPath("bvh/cmu_12_01_walk.bvh") +
                            " --motion " + dataPath("bvh/cmu_131_03.bvh") + " --action step_forward:energetic=cmu_131_03",
                        out);
    ASSERT_EQ(run.status, 0) << run.err;
    auto read = [](const std::string& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string report = read(out + "/import.txt"), repertoire = read(out + "/character.rep.xml");
    EXPECT_NE(report.find("\naction: step_forward (energetic) = 'cmu_131_03' (--action)\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("\naction: step_forward (amateur) = 'cmu_12_01_walk' (by its name)\n"), std::string::npos)
        << report;
    EXPECT_EQ(occurrences(report, "(--action)"), 1u) << report;
    for (const char* clip : {"cmu_12_01_walk", "cmu_131_03"})
        EXPECT_EQ(occurrences(repertoire, std::string("<anim name=\"") + clip + ".anim\">\n      <action s=\"" + clip),
                  1u)
            << repertoire;
    EXPECT_EQ(occurrences(repertoire, "<anim name=\"cmu_131_03.anim\">\n      <att s=\"energetic\" w=\"1\"/>\n"
                                      "      <action s=\"step_forward\"/>"),
              1u)
        << repertoire;
}

// Every regular file under a folder, by its path there, with its bytes.
std::map<std::string, std::string> folderBytes(const std::string& dir) {
    std::map<std::string, std::string> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ignored)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string& bytes = files[entry.path().string()];
        if (entry.is_regular_file())
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        else
            bytes = "(not a file)";
    }
    return files;
}

// Through the program: one line naming the file and the fault, status 1, and
// no folder written; an OUTDIR that holds an earlier import is left as it was.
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
    // An arm and no hips, standing upright; the same arm lying flat.
    const std::string arm = "HIERARCHY\nROOT LeftShoulder\n{\n OFFSET 0 0 0\n CHANNELS 6 Xposition Yposition "
                            "Zposition Zrotation Yrotation Xrotation\n JOINT LeftElbow\n {\n  OFFSET 0 -25 0\n"
                            "  CHANNELS 3 Zrotation Yrotation Xrotation\n  End Site\n  {\n   OFFSET 0 -25 0\n"
                            "  }\n }\n}\nMOTION\nFrames: 2\nFrame Time: 0.1\n0 0 0 0 0 0 0 0 0\n"
                            "0 0 0 0 0 0 0 0 0\n";
    const std::string noHips = temp.write("nohips.bvh", arm);
    std::string flatArm = arm;
    for (size_t at; (at = flatArm.find("OFFSET 0 -25 0")) != std::string::npos;)
        flatArm.replace(at, 14, "OFFSET 25 0 0");
    const std::string flat = temp.write("flat.bvh", flatArm);
    const std::string badMap = temp.write("bad.map", "# ours\nLeftUpLeg = leg_joint_L_1\nLeftFoot = no_such_joint\n");
    const std::string badMapLine = temp.write("badline.map", "LeftUpLeg leg_joint_L_1\n");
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
        {cesium + " --motion " + noHips, noHips, "the motion has no hips"},
        {cesium + " --motion " + flat, flat, "the motion has no height"},
        {cesium + " --motion " + walk + " --map " + badMapLine, badMapLine, "line 1 is not SOURCE = TARGET"},
        {cesium + " --motion " + walk + " --map " + temp.path(), temp.path(), "cannot be read"},
    };
    const std::string earlier = temp.file("earlier");
    ASSERT_EQ(runDravikImport(cesium, earlier).status, 0);
    const std::map<std::string, std::string> before = folderBytes(earlier);
    ASSERT_GT(before.size(), 3u);
    for (const Case& c : cases) {
        const std::string out = temp.file("out");
        const ImportRun run = runDravikImport(c.args, out);
        EXPECT_EQ(run.status, 1) << c.args << ": " << run.err;
        EXPECT_EQ(run.err.rfind("dravik-import: " + c.file + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(std::ifstream(out + "/import.txt").good()) << c.args;
        EXPECT_EQ(runDravikImport(c.args, earlier).status, 1) << c.args;
        EXPECT_EQ(folderBytes(earlier), before) << c.args;
    }
}

}  // namespace
