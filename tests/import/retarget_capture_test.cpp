// Real captures in two joint namings retargeted onto CesiumMan and the demo
// fighter, read back through the runtime (skeleton file, animation file,
// pose, deform) and measured against the test's own evaluation of the BVH
// frames: limb directions, the hips' height and travel, the feet against the
// floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "animation/animation.h"
#include "import/bvh_reference.h"
#include "import/import_run.h"
#include "import/imported_folder.h"
#include "offline/angles.h"
#include "offline/vec3d.h"
#include "skeleton/skeleton.h"
#include "support/temp_dir.h"

namespace {

using Vec = std::array<double, 3>;

double degreesBetween(const Vec& a, const Vec& b) {
    const double c = dot(a, b) / (length(a) * length(b));
    return std::acos(std::max(-1.0, std::min(1.0, c))) * 180.0 / kPi;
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

// A leg standing straight: the hips above the thigh joint, then the thigh
// and the shin end to end (the captures' zero poses spread their legs).
double standingLeg(const std::vector<Vec>& at, int hips, const std::array<int, 3>& leg) {
    const Vec &t = at[static_cast<size_t>(leg[0])], &k = at[static_cast<size_t>(leg[1])],
              &a = at[static_cast<size_t>(leg[2])];
    return at[static_cast<size_t>(hips)][1] - t[1] + length(subtract(k, t)) + length(subtract(a, k));
}

// The capture's measures: its floor under the lowest joint of the first
// frame, its ankles above the lowest joint of each foot at rest, its legs.
struct CaptureMeasures {
    double floor = 0, ankleAboveFloor = 0, leg = 0;
    int hips = -1;
    std::vector<int> feet;
};

void measureCapture(const bvh_reference::Bvh& bvh, const Limbs& names, CaptureMeasures& m) {
    const std::vector<Vec> rest = zeroPose(bvh);
    const std::vector<Vec> first = bvh_reference::jointPositions(bvh, 0);
    m.floor = first[0][1];
    for (const Vec& p : first) m.floor = std::min(m.floor, p[1]);
    m.hips = bvhJoint(bvh, names.hips);
    ASSERT_GE(m.hips, 0);
    for (const auto* side : {&names.left, &names.right}) {
        const std::array<int, 3> leg{bvhJoint(bvh, (*side)[0]), bvhJoint(bvh, (*side)[1]), bvhJoint(bvh, (*side)[2])};
        for (int j : leg) ASSERT_GE(j, 0) << (*side)[0];
        const int f = leg[2];
        m.feet.push_back(f);
        double lowest = rest[static_cast<size_t>(f)][1];
        for (size_t j = 0; j < bvh.joints.size(); ++j)
            for (int a = static_cast<int>(j); a >= 0; a = bvh.joints[static_cast<size_t>(a)].parent)
                if (a == f) lowest = std::min(lowest, rest[j][1]);
        m.ankleAboveFloor += 0.5 * (rest[static_cast<size_t>(f)][1] - lowest);
        m.leg += 0.5 * standingLeg(rest, m.hips, leg);
    }
}

// The character's: the floor at y = 0 under its skin, its ankles and legs.
struct CharacterMeasures {
    double ankle = 0, leg = 0;
    int hips = -1;
    std::vector<int> feet;
};

void measureCharacter(const ImportedFolder& folder, const Limbs& names, CharacterMeasures& m) {
    const std::vector<Vec> bind = bindOrigins(folder.skeleton());
    m.hips = folder.boneOf(names.hips);
    ASSERT_GT(m.hips, 0);
    for (const auto* side : {&names.left, &names.right}) {
        const std::array<int, 3> leg{folder.boneOf((*side)[0]), folder.boneOf((*side)[1]), folder.boneOf((*side)[2])};
        for (int j : leg) ASSERT_GT(j, 0) << (*side)[0];
        m.feet.push_back(leg[2]);
        m.ankle += 0.5 * bind[static_cast<size_t>(leg[2])][1];
        m.leg += 0.5 * standingLeg(bind, m.hips, leg);
    }
}

// Each segment's joints: source from, to; our bone from, to.
void segmentJoints(const bvh_reference::Bvh& bvh, const ImportedFolder& folder, const std::vector<Segment>& limbs,
                   std::vector<std::array<int, 4>>& joints) {
    for (const Segment& s : limbs) {
        joints.push_back({bvhJoint(bvh, s.sourceFrom), bvhJoint(bvh, s.sourceTo), folder.boneOf(s.targetFrom),
                          folder.boneOf(s.targetTo)});
        for (int i = 0; i < 2; ++i) ASSERT_GE(joints.back()[static_cast<size_t>(i)], 0) << s.what;
        for (int i = 2; i < 4; ++i) ASSERT_GT(joints.back()[static_cast<size_t>(i)], 0) << s.what;
    }
}

// The name between the first pair of quotes after `from` in a line.
std::string quoted(const std::string& line, size_t from) {
    const size_t a = line.find('\'', from), b = a == std::string::npos ? a : line.find('\'', a + 1);
    return b == std::string::npos ? std::string() : line.substr(a + 1, b - a - 1);
}

// The report names every pair the check relies on, and accounts for every
// joint of either side once: in a pair or as unmatched.
void expectTheReportNamesThePairs(const std::string& out, const bvh_reference::Bvh& bvh,
                                  const std::vector<Segment>& limbs) {
    std::ifstream reportFile(out + "/import.txt");
    const std::string report((std::istreambuf_iterator<char>(reportFile)), std::istreambuf_iterator<char>());
    for (const Segment& s : limbs)
        for (const auto& [from, to] :
             {std::make_pair(s.sourceFrom, s.targetFrom), std::make_pair(s.sourceTo, s.targetTo)})
            EXPECT_NE(report.find(std::string("pair: '") + from + "' -> '" + to + "'"), std::string::npos) << from;
    EXPECT_NE(report.find("unmatched in the motion: 'LThumb'"), std::string::npos);

    // "  N bone <- 'joint', parent P": the character's joints.
    std::map<std::string, int> sourceSeen, targetSeen;
    for (const auto& joint : bvh.joints) sourceSeen[joint.name] = 0;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" <- '") != std::string::npos && line.find(", parent ") != std::string::npos &&
            line.compare(0, 2, "  ") == 0)
            targetSeen.emplace(quoted(line, line.find(" <- '")), 0);
    }
    const size_t characterJoints = targetSeen.size();
    ASSERT_GT(characterJoints, 10u);
    std::istringstream pass(report);
    for (std::string line; std::getline(pass, line);) {
        if (line.compare(0, 6, "pair: ") == 0) {
            const std::string from = quoted(line, 0);
            ++sourceSeen[from];
            ++targetSeen[quoted(line, line.find(" -> ") + 3)];
        } else if (line.compare(0, 24, "unmatched in the motion:") == 0) {
            ++sourceSeen[quoted(line, 0)];
        } else if (line.compare(0, 27, "unmatched in the character:") == 0) {
            ++targetSeen[quoted(line, 0)];
        }
    }
    EXPECT_EQ(sourceSeen.size(), bvh.joints.size()) << "the report names joints the capture does not have";
    EXPECT_EQ(targetSeen.size(), characterJoints) << "the report names joints the character does not have";
    for (const auto& [name, times] : sourceSeen) EXPECT_EQ(times, 1) << "motion joint '" << name << "'";
    for (const auto& [name, times] : targetSeen) EXPECT_EQ(times, 1) << "character joint '" << name << "'";
}

// How far the retargeted motion strays from the capture, worst over the
// frames: limb directions in degrees, the hips' height and travel, the feet.
struct Strays {
    double angle = 0, height = 0, travel = 0, foot = -1, stance = 0;
    std::string segment;
    size_t frame = 0;
};

// The capture against the character at one frame: the segments' joints, both
// sides' measures and the leg ratio, the hips at frame 0 of either.
struct Comparison {
    std::vector<Segment> limbs;
    std::vector<std::array<int, 4>> joints;
    CaptureMeasures source;
    CharacterMeasures target;
    double ratio = 0;
    Vec sourceStart{}, targetStart{};

    void addFrame(size_t frame, const std::vector<Vec>& from, const std::vector<Vec>& to, Strays& worst) const {
        for (size_t s = 0; s < joints.size(); ++s) {
            const auto& j = joints[s];
            const double angle = degreesBetween(subtract(from[static_cast<size_t>(j[1])], from[static_cast<size_t>(j[0])]),
                                                subtract(to[static_cast<size_t>(j[3])], to[static_cast<size_t>(j[2])]));
            if (angle > worst.angle) {
                worst.angle = angle;
                worst.segment = limbs[s].what;
                worst.frame = frame;
            }
        }
        const Vec& sh = from[static_cast<size_t>(source.hips)];
        const Vec& th = to[static_cast<size_t>(target.hips)];
        const double expectedHeight = target.ankle + ratio * (sh[1] - source.floor - source.ankleAboveFloor);
        worst.height = std::max(worst.height, std::fabs(th[1] - expectedHeight));
        for (size_t axis : {size_t{0}, size_t{2}}) {
            const double expected = ratio * (sh[axis] - sourceStart[axis]);
            worst.travel = std::max(worst.travel, std::fabs(th[axis] - targetStart[axis] - expected));
        }
        // How much deeper below the floor the character's ankles go than the
        // capture's (scaled); each stands on its own floor.
        double targetLow = 1e9, sourceLow = 1e9;
        for (size_t side = 0; side < 2; ++side) {
            const double sourceAnkle =
                ratio * (from[static_cast<size_t>(source.feet[side])][1] - source.floor - source.ankleAboveFloor);
            const double targetAnkle = to[static_cast<size_t>(target.feet[side])][1] - target.ankle;
            targetLow = std::min(targetLow, targetAnkle);
            sourceLow = std::min(sourceLow, sourceAnkle);
            worst.foot = std::max(worst.foot, std::max(0.0, -targetAnkle) - std::max(0.0, -sourceAnkle));
        }
        worst.stance = std::max(worst.stance, std::fabs(targetLow - sourceLow));
    }
};

class CaptureOntoCharacter : public ::testing::TestWithParam<std::tuple<Character, Capture>> {};

TEST_P(CaptureOntoCharacter, LimbsHipsAndFeetFollowTheCaptureAtEveryFrame) {
    const Character& character = std::get<0>(GetParam());
    const Capture& capture = std::get<1>(GetParam());
    const char* build = std::getenv("DRAVIK_BUILD_DIR");
    const std::string characterPath =
        character.contentFolder ? std::string(build ? build : ".") + "/" + character.path : dataPath(character.path);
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

    Comparison compare;
    compare.limbs = segments(capture.joints, character.joints);
    ASSERT_NO_FATAL_FAILURE(measureCapture(bvh, capture.joints, compare.source));
    ASSERT_NO_FATAL_FAILURE(measureCharacter(folder, character.joints, compare.target));
    compare.ratio = compare.target.leg / compare.source.leg;
    ASSERT_GT(compare.ratio, 0);
    ASSERT_NO_FATAL_FAILURE(segmentJoints(bvh, folder, compare.limbs, compare.joints));
    ASSERT_NO_FATAL_FAILURE(expectTheReportNamesThePairs(out, bvh, compare.limbs));

    std::string error;
    Strays worst;
    for (size_t frame = 0; frame < bvh.frames.size(); ++frame) {
        const std::vector<Vec> source = bvh_reference::jointPositions(bvh, frame);
        ImportedFolder::Frame pose;
        ASSERT_TRUE(folder.sample(clip, frame * bvh.frameTime, pose, error)) << error;
        if (frame == 0) {
            compare.sourceStart = source[static_cast<size_t>(compare.source.hips)];
            compare.targetStart = pose.boneOrigins[static_cast<size_t>(compare.target.hips)];
        }
        compare.addFrame(frame, source, pose.boneOrigins, worst);
    }
    // The worst figures, for the record: ctest --output-on-failure -V shows them.
    std::printf("%s with %s, %zu frames: limbs within %.3f degrees (%s, frame %zu); hips' height within %.3g%% "
                "and travel within %.3g%% of the height; feet at most %.3g%% of the height deeper below the "
                "floor than the capture's; stance within %.3g%%\n",
                character.label, capture.file, bvh.frames.size(), worst.angle, worst.segment.c_str(), worst.frame,
                100 * worst.height / height, 100 * worst.travel / height, 100 * worst.foot / height,
                100 * worst.stance / height);
    EXPECT_LE(worst.angle, 5.0) << worst.segment << " at frame " << worst.frame;
    EXPECT_LE(worst.height, 0.01 * height);
    EXPECT_LE(worst.travel, 0.01 * height);
    EXPECT_LE(worst.foot, 0.01 * height);
    // The lower ankle stands as high over the floor as the capture's does
    // (scaled): within 2.5% of the height, the legs' proportions differing.
    EXPECT_LE(worst.stance, 0.025 * height);
    // Keys at the capture's frame times.
    Animation anim;
    ASSERT_TRUE(anim.loadFromFile(folder.clipFile(clip)));
    const auto& keys = anim.boneTracks[static_cast<size_t>(compare.target.hips)].times;
    ASSERT_EQ(keys.size(), bvh.frames.size());
    for (size_t k = 0; k < keys.size(); ++k) ASSERT_NEAR(keys[k], k * bvh.frameTime * 1000.0, 1e-3) << k;
    // The capture walks: the measure of travel is not trivially met.
    const std::vector<Vec> last = bvh_reference::jointPositions(bvh, bvh.frames.size() - 1);
    EXPECT_GT(compare.ratio * length(subtract(last[static_cast<size_t>(compare.source.hips)], compare.sourceStart)), 0.3);
}

INSTANTIATE_TEST_SUITE_P(TwoNamings, CaptureOntoCharacter,
                         ::testing::Combine(::testing::ValuesIn(kCharacters), ::testing::ValuesIn(kCaptures)),
                         [](const ::testing::TestParamInfo<std::tuple<Character, Capture>>& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    (info.index % 2 == 0 ? "Cmu12Walk" : "Cmu131Hop");
                         });

}  // namespace
