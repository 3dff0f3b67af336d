// The conversion, end to end on characters made in code: the folder it writes
// is read back with the real runtime (skeleton loader, animation sampler,
// pose, skin deformer) and compared with the source's own evaluation.
#include "import/conversion.h"

#include <gtest/gtest.h>

#include <tuple>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "import/content_write.h"
#include "import/import_report.h"
#include "import/imported_folder.h"
#include "import/skin_atlas.h"
#include "import/synthetic_character.h"
#include "support/temp_dir.h"

namespace {

// Reads the whole file into a string. A file that cannot be opened reads as empty, so a search for
// expected text in it finds nothing and the calling check fails with the text it missed.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What one import leaves behind: the conversion in memory, the folder written from it and the
// report's text. Tests compare the folder, read back by the runtime, with the numbers the
// conversion holds.
struct Imported {
    Conversion conversion;
    std::string dir;
    std::string report;
};

// Converts and writes the folder; fails the test on any refusal.
void importInto(const ImportCharacter& c, const ConversionOptions& options, const std::string& dir, Imported& out) {
    // The result goes out through a parameter because gtest's ASSERT macros need a function
    // returning void. They leave this function alone: a caller that must not go on after a refusal
    // has to check HasFatalFailure() itself.
    std::string reason;
    ASSERT_TRUE(convertCharacter(c, options, out.conversion, reason)) << reason;
    out.report = importReport("test", c.format, c, options, out.conversion, {});
    ASSERT_TRUE(writeContentFolder(dir, out.conversion, out.report, reason)) << reason;
    // Set last, so a refused conversion or write leaves the directory name as it was, empty in a
    // new Imported.
    out.dir = dir;
}

// The pointer points into the character's own clip list, so it holds while that list is not
// changed. Null means no clip has the name; sourceSkin takes a null clip as the rest pose.
const ImportClip* clipNamed(const ImportCharacter& c, const std::string& name) {
    for (const ImportClip& clip : c.clips)
        if (clip.name == name) return &clip;
    return nullptr;
}

// The expected skin, worked out from the source without the converted folder's animation: local
// transforms at t seconds, joint world matrices, skinned vertices, then each position mapped by
// the folder into the space its frames use. Points keep the order of skinVertices, which is what
// lets worstDistance pair them by index.
std::vector<ImportVec3> sourceSkin(const ImportCharacter& c, const ImportClip* clip, double t,
                                   const ImportedFolder& f) {
    std::vector<ImportVec3> out;
    for (const SkinnedVertex& v : skinVertices(c, jointWorldMatrices(c, sampleLocalTransforms(c, clip, t))))
        out.push_back(f.toOurs(v.position));
    return out;
}

// The largest distance between points of equal index. Lists of different length fail the test but
// are still compared over the shorter one, so the check goes on and stays within both.
double worstDistance(const std::vector<ImportVec3>& a, const std::vector<ImportVec3>& b) {
    EXPECT_EQ(a.size(), b.size());
    double worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, distance(a[i], b[i]));
    return worst;
}

// Runs the whole path once for every test: the synthetic character is converted with default
// options, written to a temporary folder and loaded back. Tests can then hold three things against
// each other: the source character, the conversion in memory and the folder as the runtime reads
// it.
class TwoLegsImport : public ::testing::Test {
protected:
    void SetUp() override {
        character = synthetic::twoLegs();
        importInto(character, ConversionOptions{}, temp.file("out"), imported);
        std::string error;
        ASSERT_TRUE(folder.load(imported.dir, error)) << error;
    }
    // Declared first, so destroyed last: the temporary directory object outlives the folder loaded
    // from it.
    TempDir temp;
    ImportCharacter character;
    Imported imported;
    ImportedFolder folder;
};

// Wiggle is left to its own test below, which also shows how far off the skin would be without its
// translation and scale.
TEST_F(TwoLegsImport, SkinFollowsTheSourceInEveryClipItHoldsWhole) {
    const double height = 1.8;
    // Linear, stepped and cubic-spline channels, before, between, on and after keys.
    for (const char* name : {"Walk", "idle"}) {
        ASSERT_TRUE(folder.hasClip(name)) << name;
        // 0.3999, 0.4 and 0.41 close in on one instant from both sides, so a value that jumps a
        // little early or late there shows as an error.
        for (double t : {0.0, 0.02, 0.04, 0.1, 0.29, 0.3999, 0.4, 0.41, 0.6, 0.7, 0.93, 1.04, 1.3, 1.5, 2.0}) {
            ImportedFolder::Frame frame;
            std::string error;
            ASSERT_TRUE(folder.sample(name, t, frame, error)) << error;
            const double d = worstDistance(frame.skin, sourceSkin(character, clipNamed(character, name), t, folder));
            // At height 1.8 the allowed error is 0.00018, measured on the worst vertex and not on
            // an average, so one badly bound vertex is enough to fail.
            EXPECT_LT(d, 1e-4 * height) << name << " at " << t << " s";
        }
    }
}

// The hips turn about the vertical by 2.7 radians between 0.04 and 0.54 s
// (0.2 to 2.9 about the joints' Z, which is up): the root's heading carries
// the turn, starting from straight ahead, so the next clip starts turned.
TEST_F(TwoLegsImport, TheRootHeadingCarriesTheHipsTurnAboutTheVertical) {
    // Loads the clip file straight into the runtime's Animation, because the heading is read from
    // the pose and not from the frame that the folder's sample gives.
    Animation walk;
    ASSERT_TRUE(walk.loadFromFile(folder.clipFile("Walk")));
    // Each call samples with a new cursor, so no state carries from one time to the next. The
    // sampler counts in milliseconds, hence the factor 1000.
    auto headingAt = [&](double seconds) {
        AnimationCursor cursor;
        walk.sample(static_cast<float>(seconds * 1000), cursor);
        const Quaternion h = cursor.currentPose().rootHeading();
        // With x and z at zero the quaternion is a turn about Y alone, (cos a/2, 0, sin a/2, 0) in
        // w, x, y, z. That is what makes 2 · atan2(y, w) below the angle a.
        EXPECT_NEAR(h.x, 0.0f, 1e-6f);
        EXPECT_NEAR(h.z, 0.0f, 1e-6f);
        return 2.0 * std::atan2(static_cast<double>(h.y), static_cast<double>(h.w));
    };
    // The source's hips already stand at 0.2 radians here. The heading still starts at 0 and stays
    // there until the turn begins at 0.04 s.
    EXPECT_NEAR(headingAt(0.0), 0.0, 1e-6);
    EXPECT_NEAR(headingAt(0.04), 0.0, 1e-6);
    // 2.9 less the starting 0.2 gives 2.7. The next check passes half a turn, where -3.0 and 3.283
    // are the same heading, so it compares the remainder by a whole turn instead of the plain
    // angle.
    EXPECT_NEAR(headingAt(0.54), 2.7, 1e-5);
    // On through the half turn (2.9 to -2.8 the short way): -3.0 from 0.2,
    // as a turn about the vertical.
    EXPECT_NEAR(std::remainder(headingAt(1.04) + 3.0, 2 * 3.14159265358979), 0.0, 1e-5);
}

TEST_F(TwoLegsImport, TranslationAndScaleOfAnyJointPlayAsTheSourceMovesThem) {
    // Without the stretch and the growth the skin would be far off.
    ImportClip rotationOnly = *clipNamed(character, "Wiggle");
    // Leaves the first channel alone in a copy of the clip; the fixture's character keeps all of
    // its channels for the real comparison.
    rotationOnly.channels.erase(rotationOnly.channels.begin() + 1, rotationOnly.channels.end());
    double lostWorst = 0;
    for (double t : {0.0, 0.25, 0.4, 0.5, 0.75, 1.0, 1.3}) {
        ImportedFolder::Frame frame;
        std::string error;
        ASSERT_TRUE(folder.sample("Wiggle", t, frame, error)) << error;
        EXPECT_LT(worstDistance(frame.skin, sourceSkin(character, clipNamed(character, "Wiggle"), t, folder)),
                  1e-4 * 1.8)
            << t;
        // The same frame is held against the source without its other channels. This measures what
        // the skin would miss if the conversion lost them.
        lostWorst = std::max(lostWorst, worstDistance(frame.skin, sourceSkin(character, &rotationOnly, t, folder)));
    }
    // Shows that the check in the loop can fail: losing the channels moves some vertex by more
    // than 0.01, over fifty times the 0.00018 allowed there.
    EXPECT_GT(lostWorst, 1e-2);
    // Looked up by name, so the test does not depend on the order of the converted clips. The
    // assertion after the loop guards the pointer before it is used.
    const ConvertedClip* wiggle = nullptr;
    for (const ConvertedClip& c : imported.conversion.clips)
        if (c.name == "Wiggle") wiggle = &c;
    ASSERT_NE(wiggle, nullptr);
    EXPECT_TRUE(wiggle->dropped.empty());
    // One track each, keyed where the source is.
    ASSERT_EQ(wiggle->anim.translationTracks.size(), 1u);
    // Three translation keys and two scale keys: the tracks keep separate key times and are not
    // brought to one shared set.
    EXPECT_EQ(wiggle->anim.translationTracks[0].keys.size(), 3u);
    ASSERT_EQ(wiggle->anim.scaleTracks.size(), 1u);
    EXPECT_EQ(wiggle->anim.scaleTracks[0].keys.size(), 2u);
    EXPECT_EQ(imported.report.find("warning: clip 'Wiggle'"), std::string::npos) << imported.report;
    EXPECT_EQ(imported.report.find("warning: clip 'Walk'"), std::string::npos) << imported.report;
}

TEST_F(TwoLegsImport, StandsOnTheFloorAtTheRequestedHeightWithTheHipsAboveTheOrigin) {
    // The deformer's constructor takes a non-const skeleton while the folder hands out a const
    // one. No pose is applied after construction, so the positions read below are those of the
    // bind pose.
    SkinDeformer mesh(const_cast<Skeleton*>(&folder.skeleton()));
    // Start values far outside a figure 1.8 tall, so the first vertex replaces both.
    double minY = 1e9, maxY = -1e9;
    for (const Vec3& p : mesh.deformedPositions) {
        minY = std::min(minY, static_cast<double>(p.y));
        maxY = std::max(maxY, static_cast<double>(p.y));
    }
    EXPECT_NEAR(minY, 0.0, 1e-5);
    EXPECT_NEAR(maxY - minY, 1.8, 1e-5);
    const Matrix4* pelvis = mesh.boneModelMatrix("pelvis");
    ASSERT_NE(pelvis, nullptr);
    // The bone's own origin carried into model space: the place where the hips stand.
    const Vec3 at = transformPoint(*pelvis, Vec3());
    EXPECT_NEAR(at.x, 0.0, 1e-6);
    EXPECT_NEAR(at.z, 0.0, 1e-6);
    // A loose bound on purpose: x and z must be exactly over the origin, but how high the hips are
    // depends on the character's proportions.
    EXPECT_GT(at.y, 0.5);
    // The bind pose is the source's rest pose, mapped.
    const std::vector<ImportVec3> rest = sourceSkin(character, nullptr, 0, folder);
    // The deformer holds float vectors; they are widened to the double vectors that worstDistance
    // compares.
    std::vector<ImportVec3> ours;
    for (const Vec3& p : mesh.deformedPositions) ours.push_back({p.x, p.y, p.z});
    EXPECT_LT(worstDistance(ours, rest), 1e-5);
}

TEST_F(TwoLegsImport, BonesComeParentsFirstWithShortUniqueNames) {
    const SkelFile& skel = imported.conversion.skin.skel;
    // One bone more than the source has joints: the conversion puts its own "root" at index 0,
    // above them all.
    ASSERT_EQ(skel.bones.size(), character.joints.size() + 1);
    EXPECT_EQ(skel.bones[0].name, "root");
    EXPECT_EQ(skel.bones[0].parent, -1);
    std::set<std::string> names;
    for (size_t b = 0; b < skel.bones.size(); ++b) {
        EXPECT_LE(skel.bones[b].name.size(), 20u);
        // insert gives false in second when the name is already in the set, so the first duplicate
        // is reported by name.
        EXPECT_TRUE(names.insert(skel.bones[b].name).second) << skel.bones[b].name;
        if (b > 0) {
            EXPECT_GE(skel.bones[b].parent, 0);
            // A parent index below the bone's own means that one pass in index order finds each
            // parent already placed. Bone 0 is the exception, with parent -1.
            EXPECT_LT(skel.bones[b].parent, static_cast<int>(b));
        }
    }
    // The runtime's lookup by name and the conversion's own index must give the same bone. The
    // joint called "Hips" in the source is written as "pelvis", and its old name is kept in
    // sourceName.
    EXPECT_EQ(folder.skeleton().findBone("pelvis"), imported.conversion.skeleton.pelvisBone);
    EXPECT_EQ(imported.conversion.skeleton.bones[imported.conversion.skeleton.pelvisBone].sourceName, "Hips");
    // Both source names share their first 20 characters, "Skeleton_leg_joint_L". The first joint
    // gets that cut name as it is; the second is cut to 18 characters to make room for "~2", which
    // again gives 20.
    EXPECT_NE(imported.report.find("Skeleton_leg_joint_L <- 'Skeleton_leg_joint_L__1_'"), std::string::npos);
    EXPECT_NE(imported.report.find("Skeleton_leg_joint~2 <- 'Skeleton_leg_joint_L__2_'"), std::string::npos);
}

TEST_F(TwoLegsImport, WeightsAreNormalisedAndAnUnweightedVertexFollowsItsJoint) {
    const SkelFile& skel = imported.conversion.skin.skel;
    ASSERT_EQ(skel.vertices.size(), character.vertices.size());
    for (const SkelVertexRecord& v : skel.vertices) {
        // Summed in double, so the 1e-6 allowed below covers the rounding of the stored float
        // weights and not that of the sum.
        double sum = 0;
        for (float w : v.weights) {
            EXPECT_GT(w, 0.0f);  // zero weights are not kept
            sum += w;
        }
        EXPECT_NEAR(sum, 1.0, 1e-6);
    }
    // The last vertex of the synthetic character is the one without weights. It must come out with
    // a single influence, on the bone made from joint 6; boneOfJoint turns the source's joint
    // index into the written bone index.
    const SkelVertexRecord& loose = skel.vertices.back();
    ASSERT_EQ(loose.bones.size(), 1u);
    EXPECT_EQ(loose.bones[0], imported.conversion.skeleton.boneOfJoint[6]);
    EXPECT_NE(imported.report.find("weights: 56 vertices normalised to sum 1 (sums from 0.9 to 1.25)"),
              std::string::npos)
        << imported.report;
    EXPECT_NE(imported.report.find("unweighted: 1 vertices bound to their home joint"), std::string::npos);
}

TEST_F(TwoLegsImport, EachMaterialKeepsItsColourInTheAtlas) {
    const SkelFile& skel = imported.conversion.skin.skel;
    const RgbImage& atlas = imported.conversion.skin.texture;
    // Reads the atlas colour at a texture coordinate as the written skeleton stores it, so the
    // remapped coordinates and the packed image are checked together.
    auto texelAt = [&](const std::array<float, 2>& uv) {
        // The viewer flips the image on load: t = 0 is the bottom row.
        const int x = std::clamp(static_cast<int>(uv[0] * atlas.width), 0, atlas.width - 1);
        // The clamp is needed at the edge: v = 0 gives a row equal to the height, one past the
        // last, and becomes the bottom row. v = 1 gives row 0, the top.
        const int y = std::clamp(static_cast<int>((1.0f - uv[1]) * atlas.height), 0, atlas.height - 1);
        const uint8_t* p = atlas.at(x, y);
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Material 1, solid (0.2, 0.4, 0.6): triangles of odd joints.
    const std::array<int, 3> solid = texelAt(skel.texCoords[skel.triangles[6].texCoords[0]]);
    // 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153.
    EXPECT_EQ(solid, (std::array<int, 3>{51, 102, 153}));
    // Material 0: the 2x2 texture times (1, 1, 0.5). Texture coordinate
    // (0.1 k, 0) of joint 0's vertex k: k = 0..4 lie in the top-left texel (red).
    const std::array<int, 3> red = texelAt(skel.texCoords[skel.triangles[0].texCoords[0]]);
    // The factor 0.5 on blue does not show here, because the red texel has no blue to halve.
    EXPECT_EQ(red, (std::array<int, 3>{255, 0, 0}));
    // Joint 1's vertex 2 lies at (0.2, 0.1): still red; joint 0's vertex 5 at (0.5, 0): green.
    const std::array<int, 3> green = texelAt(skel.texCoords[skel.triangles[3].texCoords[2]]);
    // The middle of a texture two texels wide belongs to the second column: 0.5 · 2 = 1.
    EXPECT_EQ(green, (std::array<int, 3>{0, 255, 0}));
}

TEST_F(TwoLegsImport, TheRepertoireMapsTheViewersActionsAndEveryClip) {
    // Read from the written file, since this text and not the list of actions in memory is what
    // the viewer loads.
    const std::string xml = readText(imported.dir + "/character.rep.xml");
    // idle by name, the walk for the amateur step, no "run": the third clip.
    EXPECT_NE(xml.find("<anim name=\"idle.anim\">\n      <action s=\"idle\"/>"), std::string::npos) << xml;
    // The expected text runs across line ends and indentation, so a change in the writer's layout
    // fails here even when the elements stay the same.
    EXPECT_NE(
        xml.find("<anim name=\"Walk.anim\">\n      <att s=\"amateur\" w=\"1\"/>\n      <action s=\"step_forward\"/>"),
        std::string::npos);
    EXPECT_NE(
        xml.find(
            "<anim name=\"Wiggle.anim\">\n      <att s=\"energetic\" w=\"1\"/>\n      <action s=\"step_forward\"/>"),
        std::string::npos);
    // Apart from the viewer's own actions, each clip can be played by an action that bears its
    // name.
    for (const char* own : {"Walk", "idle", "Wiggle"})
        EXPECT_NE(xml.find(std::string("<action s=\"") + own + "\"/>"), std::string::npos) << own;
    for (const char* file : {"dravik.xml", "character.skel", "skin.png", "Tahoma.bmp", "tahoma.dat", "import.txt",
                             "Walk.anim", "idle.anim", "Wiggle.anim"})
        EXPECT_TRUE(std::ifstream(imported.dir + "/" + file).good()) << file;
}

// The viewer reads no repertoire over 1 MiB: a clip whose name alone is
// larger is not written into a folder the viewer would refuse to load.
TEST(ConversionFolder, ARepertoireTooLargeForTheViewerIsNotWritten) {
    ImportCharacter c = synthetic::twoLegs();
    // 1 MiB is 1,048,576 bytes, so these 1,100,000 characters pass the limit before any other text
    // of the repertoire is counted.
    c.clips[0].name = std::string(1100000, 'w');
    Conversion conv;
    std::string reason;
    // The conversion itself accepts the long name. The limit belongs to the folder, so the refusal
    // must come from the write below.
    ASSERT_TRUE(convertCharacter(c, ConversionOptions{}, conv, reason)) << reason;
    TempDir temp;
    const std::string dir = temp.file("out");
    EXPECT_FALSE(writeContentFolder(dir, conv, "report\n", reason));
    EXPECT_NE(reason.find("more than the viewer reads"), std::string::npos) << reason;
    // A refused write must leave neither the folder nor a partly written one under another name
    // next to it; the check after this one covers the second case.
    EXPECT_FALSE(std::filesystem::exists(dir));
    EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "nothing left beside it";
}

TEST(ConversionActions, OverridesNameClipsAndUnknownClipsAreRefused) {
    const ImportCharacter c = synthetic::twoLegs();
    ConversionOptions options;
    // An override names an action, with an optional style after a colon, and the clip to play. The
    // first entry changes the energetic step alone; the second has no style.
    options.actions = {{"step_forward:energetic", "Walk"}, {"idle", "Wiggle"}};
    Conversion conv;
    std::string reason;
    ASSERT_TRUE(convertCharacter(c, options, conv, reason)) << reason;
    for (const ActionChoice& a : conv.actions) {
        // The clip of a choice is an index into conv.clips, not a name, so it is looked up there
        // before the comparison.
        if (a.action == "idle") {
            EXPECT_EQ(conv.clips[a.clip].name, "Wiggle");
        }
        if (a.style == "energetic") {
            EXPECT_EQ(conv.clips[a.clip].name, "Walk");
        }
    }
    options.actions = {{"idle", "Dance"}};
    EXPECT_FALSE(convertCharacter(c, options, conv, reason));
    // The whole message is compared: it repeats the option in the form the user typed it, which
    // shows which of several overrides is wrong.
    EXPECT_EQ(reason, "--action idle=Dance: no clip of that name");
}

TEST(ConversionPelvis, AnOptionNamesTheHipsAndAnUnknownNameIsRefused) {
    ImportCharacter c = synthetic::twoLegs();
    c.joints[0].name = "Body";  // no name hint: found as the joint the legs hang from
    Conversion conv;
    std::string reason;
    ASSERT_TRUE(convertCharacter(c, ConversionOptions{}, conv, reason)) << reason;
    EXPECT_EQ(conv.skeleton.bones[conv.skeleton.pelvisBone].sourceName, "Body");
    // pelvisHow records which rule found the hips. Here the names gave no hint, so the legs
    // decided.
    EXPECT_EQ(conv.skeleton.pelvisHow, "the joint the legs hang from");
    ConversionOptions options;
    options.pelvis = "Spine";
    // The same Conversion is filled again, so the results of the run before must be replaced and
    // not added to. The named joint wins over the one the search would pick.
    ASSERT_TRUE(convertCharacter(c, options, conv, reason)) << reason;
    EXPECT_EQ(conv.skeleton.bones[conv.skeleton.pelvisBone].sourceName, "Spine");
    options.pelvis = "Tail";
    EXPECT_FALSE(convertCharacter(c, options, conv, reason));
    EXPECT_EQ(reason, "--pelvis Tail: no joint of that name");
}

TEST(ConversionCapture, ARootAboveTheHipsKeepsItsMotionAndCarriesTheFigureWhenItTravels) {
    // The same capture under a root joint that stays still or travels. Bone 0 follows the joint
    // that carries the figure: the hips in the first case, the root above them in the second.
    struct Case {
        bool rootTravels;
        const char* motion;  // the joint bone 0 follows
    };
    for (const Case& k : {Case{false, "Hips"}, Case{true, "Root"}}) {
        SCOPED_TRACE(k.motion);
        TempDir temp;
        const ImportCharacter c = synthetic::captureUnderARoot(k.rootTravels);
        Imported imported;
        importInto(c, ConversionOptions{}, temp.file("out"), imported);
        ImportedFolder folder;
        std::string error;
        ASSERT_TRUE(folder.load(imported.dir, error)) << error;
        const ConvertedSkeleton& sk = imported.conversion.skeleton;
        // motionBone and pelvisBone are separate answers. The first changes with the case, while
        // the hips remain the pelvis in both.
        EXPECT_EQ(sk.bones[static_cast<size_t>(sk.motionBone)].sourceName, k.motion);
        EXPECT_EQ(sk.bones[static_cast<size_t>(sk.pelvisBone)].sourceName, "Hips");
        // Finds the index of the carrying joint in the source. The name in each case must be a
        // joint of the character, since the search has no other end.
        size_t motionJoint = 0;
        while (c.joints[motionJoint].name != k.motion) ++motionJoint;
        // Two errors are kept apart: where every joint is, and where bone 0 travels. Joints could
        // be right with the travel put on the wrong bone, and the second figure would show it.
        double worst = 0, worstTravel = 0;
        for (double t = 0; t < 2.05; t += 0.0137) {
            ImportedFolder::Frame frame;
            ASSERT_TRUE(folder.sample("take", t, frame, error)) << error;
            const std::vector<ImportMatrix> world = jointWorldMatrices(c, sampleLocalTransforms(c, &c.clips[0], t));
            for (size_t j = 0; j < c.joints.size(); ++j)
                worst = std::max(worst, distance(frame.boneOrigins[static_cast<size_t>(sk.boneOfJoint[j])],
                                                      folder.toOurs(matrixTranslation(world[j]))));
            // Bone 0 travels over the floor with the joint that carries the figure.
            const ImportVec3 carrier = folder.toOurs(matrixTranslation(world[motionJoint]));
            // Components 0 and 2 are x and z, the floor plane. Height is left out because the
            // root's motion is compared as travel over the floor.
            worstTravel = std::max(worstTravel, std::hypot(frame.rootMotion[0] - carrier[0],
                                                           frame.rootMotion[2] - carrier[2]));
        }
        EXPECT_LT(worst, 1e-4 * 1.8);
        EXPECT_LT(worstTravel, 1e-4 * 1.8);
        // No warning of any kind is accepted, not just none about this clip.
        EXPECT_EQ(imported.report.find("warning:"), std::string::npos) << imported.report;
    }
}

TEST(ConversionCapture, JointsFollowTheCapturedMotionOnAMannequin) {
    TempDir temp;
    const ImportCharacter c = synthetic::capture();
    Imported imported;
    importInto(c, ConversionOptions{}, temp.file("out"), imported);
    ImportedFolder folder;
    std::string error;
    ASSERT_TRUE(folder.load(imported.dir, error)) << error;
    const ConvertedSkeleton& sk = imported.conversion.skeleton;
    // A capture has joints but no skin, so the conversion makes a body for it. The checks below
    // look at that body: it has triangles, and each vertex follows exactly one bone, so its parts
    // move rigidly.
    EXPECT_TRUE(imported.conversion.skin.mannequin);
    EXPECT_GT(imported.conversion.skin.skel.triangles.size(), 100u);
    for (const SkelVertexRecord& v : imported.conversion.skin.skel.vertices) ASSERT_EQ(v.bones.size(), 1u);
    const double height = 1.8;
    double worst = 0;
    // Steps of 0.0137 s give 150 samples, the last at about 2.04 s.
    for (double t = 0; t < 2.05; t += 0.0137) {
        ImportedFolder::Frame frame;
        ASSERT_TRUE(folder.sample("take", t, frame, error)) << error;
        const std::vector<ImportMatrix> world = jointWorldMatrices(c, sampleLocalTransforms(c, &c.clips[0], t));
        // Without source vertices to compare, the joints are the measure: each joint's world
        // position against the origin of the bone made from it.
        for (size_t j = 0; j < c.joints.size(); ++j)
            worst = std::max(worst, distance(frame.boneOrigins[static_cast<size_t>(sk.boneOfJoint[j])],
                                                  folder.toOurs(matrixTranslation(world[j]))));
    }
    EXPECT_LT(worst, 1e-4 * height);
    EXPECT_TRUE(imported.conversion.clips[0].resampled);
    // Key angles run on from key to key: no jump of a whole turn or to the
    // other angle triple between frames of a smooth motion.
    for (const AnimBoneRecord& bone : imported.conversion.clips[0].anim.bones)
        for (size_t k = 1; k < bone.keys.size(); ++k) {
            const AnimRotationKey &a = bone.keys[k - 1], &b = bone.keys[k];
            // The limit is on the changes of all three angles added together. A jump of one whole
            // turn, 6.28 in radians, is some twenty times over it.
            EXPECT_LT(std::fabs(b.rx - a.rx) + std::fabs(b.ry - a.ry) + std::fabs(b.rz - a.rz), 0.3)
                << bone.name << " key " << k;
        }
    EXPECT_NE(imported.report.find("captured frames resampled"), std::string::npos);
}

// What the conversion refuses: one case per fault, each with its reason.
// The flag, not the format's name, tells captured frames from keys an
// animator set: frames are resampled, keys kept where they are.
TEST(ConversionCapture, CapturedFramesAreResampledWhateverTheFormatIsCalled) {
    // Both formats with the flag both ways, so a decision taken from the format's name would fail
    // in two of the four cases.
    const struct {
        const char* format;
        bool captured;
    } cases[] = {{"BVH", true}, {"BVH", false}, {"glTF", true}, {"glTF", false}};
    for (const auto& k : cases) {
        ImportCharacter c = synthetic::capture();
        c.format = k.format;
        c.capturedFrames = k.captured;
        Conversion conv;
        std::string reason;
        ASSERT_TRUE(convertCharacter(c, ConversionOptions{}, conv, reason)) << reason;
        EXPECT_EQ(conv.clips[0].resampled, k.captured) << k.format << " " << k.captured;
        // rfind from position 0 that returns 0 is a test for a prefix. Compared with the flag it
        // works both ways: clips with kept keys must not be described as resampled.
        EXPECT_EQ(conv.clips[0].sampling.rfind("captured frames resampled", 0) == 0, k.captured)
            << conv.clips[0].sampling;
    }
}

// The steps run in order and tell their names; clips added once the
// skeleton is built are converted with the character's own, and a refusal
// there stops the conversion before the skin.
TEST(ConversionSteps, StepsRunInOrderAndAddedClipsAreConvertedWithTheOthers) {
    // What the addClips hook does in a case: it is not set, it adds one clip, or it refuses.
    enum class Adding { Nothing, AClip, ARefusal };
    const struct {
        Adding adding;
        std::vector<std::string> steps;
        bool converts;
    } cases[] = {{Adding::Nothing, {"skeleton", "skin", "clips"}, true},
                 {Adding::AClip, {"skeleton", "retarget", "skin", "clips"}, true},
                 {Adding::ARefusal, {"skeleton"}, false}};
    for (const auto& k : cases) {
        ImportCharacter c = synthetic::twoLegs();
        const size_t clipsBefore = c.clips.size();
        ConversionOptions options;
        ConversionSteps steps;
        std::vector<std::string> told;
        // The callback receives the step's duration, so a step is told once it is over. In the
        // refusing case "retarget" is therefore missing from the expected list: its step did not
        // finish.
        steps.timed = [&](const char* step, double seconds) {
            told.push_back(step);
            EXPECT_GE(seconds, 0.0);
        };
        size_t bonesSeen = 0;
        // The hook stays unset in the first case, and then no "retarget" step is told at all.
        if (k.adding != Adding::Nothing)
            steps.addClips = [&](const ConvertedSkeleton& skeleton, ImportCharacter& character, ConversionOptions& o,
                                 std::string& reason) {
                bonesSeen = skeleton.bones.size();
                if (k.adding == Adding::ARefusal) {
                    reason = "no motion here";
                    return false;
                }
                // A copy of a clip that already fits this character, so the added clip is certain
                // to have channels the conversion can use.
                ImportClip added = character.clips[0];
                added.name = "added";
                // The hook gets the caller's own character and options by reference, so the new
                // clip and action are still in c and options after the conversion. The size check
                // on c.clips below relies on that.
                character.clips.push_back(added);
                o.actions.insert(o.actions.begin(), {"added", "added"});
                return true;
            };
        Conversion conv;
        std::string reason;
        ASSERT_EQ(convertCharacter(c, options, steps, conv, reason), k.converts) << reason;
        EXPECT_EQ(told, k.steps);
        if (k.adding == Adding::Nothing) continue;
        // Checked for the refusing case too: the hook saw the finished skeleton, one bone per
        // joint and the added root, before it said no.
        EXPECT_EQ(bonesSeen, c.joints.size() + 1);  // the skeleton was built before the hook
        if (!k.converts) {
            EXPECT_EQ(reason, "no motion here");
            continue;
        }
        ASSERT_EQ(c.clips.size(), clipsBefore + 1);
        ASSERT_EQ(conv.clips.size(), clipsBefore + 1);
        // Appended last in the source, so last in the result: its index is the number of clips
        // there were before, which the search through the actions below uses.
        EXPECT_EQ(conv.clips.back().name, "added");
        EXPECT_GT(conv.clips.back().keyTimes, 0u);
        bool played = false;
        for (const ActionChoice& a : conv.actions) played = played || (a.action == "added" && a.clip == int(clipsBefore));
        EXPECT_TRUE(played);
    }
}

TEST(ConversionRefusals, BadCharactersAreRefusedWithAReason) {
    struct Case {
        const char* what;
        // Damages a sound character in one way. Each case starts from a new one, so faults do not
        // add up and the reason must come from this change.
        void (*spoil)(ImportCharacter&);
        const char* reason;
    };
    const Case cases[] = {
        {"no joints",
         [](ImportCharacter& c) {
             // The clips go too, so that no channel is left pointing at a joint that is gone and
             // the lack of joints is the fault to be reported.
             c.joints.clear();
             c.clips.clear();
         },
         "no joints"},
        {"a cycle", [](ImportCharacter& c) { c.joints[0].parent = 6; }, "a cycle in the joint hierarchy"},
        {"parent out of range", [](ImportCharacter& c) { c.joints[2].parent = 99; }, "parent out of range"},
        {"NaN rest", [](ImportCharacter& c) { c.joints[3].rest.rotation[1] = std::nan(""); }, "non-finite"},
        {"infinite vertex", [](ImportCharacter& c) { c.vertices[4].position[2] = 1.0 / 0.0; }, "non-finite"},
        {"NaN key", [](ImportCharacter& c) { c.clips[0].channels[0].values[5] = std::nan(""); },
         "non-finite key value"},
        {"influence out of range", [](ImportCharacter& c) { c.vertices[1].influences[0].joint = 40; }, "out of range"},
        {"triangle out of range", [](ImportCharacter& c) { c.triangles[2].vertices[1] = 100000; }, "out of range"},
        {"material out of range", [](ImportCharacter& c) { c.triangles[2].material = 7; }, "out of range"},
        {"image short", [](ImportCharacter& c) { c.images[0].rgba.resize(3); }, "short of pixels"},
        {"keys out of order", [](ImportCharacter& c) { c.clips[0].channels[0].times[2] = 0.0; }, "out of order"},
        {"values short", [](ImportCharacter& c) { c.clips[0].channels[0].values.pop_back(); }, "do not match"},
        {"skin without triangles", [](ImportCharacter& c) { c.triangles.clear(); }, "no triangles"},
        {"flat",
         [](ImportCharacter& c) {
             // With skin and clips gone and every joint at its parent's origin, nothing is left
             // that spans any height to scale from.
             c.vertices.clear();
             c.triangles.clear();
             c.clips.clear();
             for (auto& j : c.joints) j.rest.translation = {0, 0, 0};
         },
         "no height"},
        {"axis not a rotation", [](ImportCharacter& c) { c.sourceToYUp[0] = 2; }, "not a rotation"},
        {"more keys than a clip may hold",
         [](ImportCharacter& c) {
             // 3,000 joints beside the skeleton, each moving against bone 0
             // while the hips travel on 10,000 keys.
             for (int j = 0; j < 3000; ++j) {
                 // The parent is left at its default, so these joints are roots beside the
                 // skeleton and do not hang from the hips.
                 ImportJoint extra;
                 extra.rest.translation = {0.001 * j, 0, 0};
                 c.joints.push_back(extra);
             }
             std::vector<double> times;
             std::vector<std::array<double, 3>> path;
             for (int k = 0; k < 10000; ++k) {
                 // 10,000 keys, 0.01 s apart. With 3,000 joints that each need a key at those
                 // times, the clip would come to 30 million keys.
                 times.push_back(0.01 * k);
                 path.push_back({0.02, 0.01 * k, 1.0});
             }
             c.clips[0].channels.push_back(synthetic::vectorChannel(0, ImportPath::Translation,
                                                                    ImportInterpolation::Linear, times, path));
         },
         "needs too many keys"},
    };
    for (const Case& k : cases) {
        ImportCharacter c = synthetic::twoLegs();
        k.spoil(c);
        Conversion conv;
        std::string reason;
        EXPECT_FALSE(convertCharacter(c, ConversionOptions{}, conv, reason)) << k.what;
        // Part of the message is enough here, since the rest may name the joint, clip or index at
        // fault.
        EXPECT_NE(reason.find(k.reason), std::string::npos) << k.what << ": " << reason;
        // A reason must stay on one line, whatever the fault.
        EXPECT_EQ(reason.find('\n'), std::string::npos) << k.what;
    }
}

// The files hold floats: a character kept in source units that make it 1e8
// tall, or scaled to 1e38, would be written as numbers the viewer cannot use
// (at 3e38, infinities).
TEST(ConversionRefusals, AHeightTheFormatsCannotHoldIsRefused) {
    // Either the source itself is made larger or another height is asked for; both end in the
    // height that is written, and that is what the limits apply to.
    struct Case {
        const char* what;
        double sourceScale;  // of everything above the skeleton
        double height;
        bool converts;
    };
    // A height of 0 keeps the source's units. The upper limit itself is allowed: exactly 100000
    // converts, while 3e38 and 1e-9 fall outside.
    const Case cases[] = {
        {"source units kept", 1, 0, true},
        {"source units kept, 1e8 times larger", 1e8, 0, false},
        {"scaled to 3e38", 1, 3e38, false},
        {"scaled to 1e-9", 1, 1e-9, false},
        {"scaled to 100000", 1, 1e5, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ImportCharacter c = synthetic::twoLegs();
        // All 12 numbers of the transform above joint 0 are scaled, its translation included, so
        // the figure grows as a whole about the origin.
        for (int i = 0; i < 12; ++i) c.joints[0].above[i] *= k.sourceScale;
        ConversionOptions options;
        options.height = k.height;
        Conversion conv;
        std::string reason;
        EXPECT_EQ(convertCharacter(c, options, conv, reason), k.converts) << reason;
        if (!k.converts) {
            EXPECT_NE(reason.find("units tall; it can be 0.001 to 100000"), std::string::npos) << reason;
        }
    }
}

// Three joints and no skin: the hips, one joint off along +X and one up +Y.
ImportCharacter crossOfJoints(double length, double height) {
    ImportCharacter c;
    c.format = "glTF";
    // Listed parents first; both other joints hang from the hips at index 0. The spans along X and
    // Y are then exactly the length and height asked for.
    for (const auto& [name, parent, at] : std::vector<std::tuple<const char*, int, ImportVec3>>{
             {"Hips", -1, {0, 0, 0}}, {"Tail", 0, {length, 0, 0}}, {"Ear", 0, {0, height, 0}}}) {
        ImportJoint j;
        j.name = name;
        j.parent = parent;
        j.rest.translation = at;
        c.joints.push_back(j);
    }
    return c;
}

TEST(ConversionSize, ALongModelIsFittedByItsLengthAndAnAskedHeightStillHolds) {
    struct Case {
        const char* what;
        double length, height;
        bool heightGiven;
        double expectedScale;  // to 1.8: the length when longer than tall, else the height
        bool fitted;
    };
    // The scales follow from 1.8: 1.8 / 2 = 0.9 by height, 1.8 / 10 = 0.18 by length. With the
    // height given, the model 10 long and 1 tall is scaled by 1.8 / 1 and comes out 18 long. The
    // quad gets 1.8 / 200 = 0.009.
    const std::vector<Case> cases = {
        {"taller than long", 0.5, 2, false, 0.9, false},
        {"ten times longer than tall", 10, 1, false, 0.18, true},
        {"long, --height 1.8 given", 10, 1, true, 1.8, false},
        {"a quad 200 long, 0.01 tall", 200, 0.01, false, 0.009, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConversionOptions options;
        // Just the flag changes; the height keeps its default in all cases. The flag tells a
        // height the user asked for from the same number standing there by default.
        options.heightGiven = c.heightGiven;
        Conversion conv;
        std::string reason;
        ASSERT_TRUE(convertCharacter(crossOfJoints(c.length, c.height), options, conv, reason)) << reason;
        EXPECT_NEAR(conv.skeleton.scale, c.expectedScale, 1e-12);
        EXPECT_NEAR(conv.skeleton.height, c.height * c.expectedScale, 1e-12);
        // sizeHow is filled when the length set the scale and is empty otherwise, so it doubles as
        // the sign that a model was fitted.
        EXPECT_EQ(!conv.skeleton.sizeHow.empty(), c.fitted) << conv.skeleton.sizeHow;
        if (c.fitted) {
            EXPECT_NE(conv.skeleton.sizeHow.find("along X, made 1.8 long"), std::string::npos);
        }
    }
}

TEST(ConversionSize, AShapeFloatsCannotKeepIsRefusedInOneLine) {
    // 200 long and 9e-5 tall: in floats at the scale of its length its height
    // is a few steps of the last digit.
    Conversion conv;
    std::string reason;
    // 9e-5 / 200 is 4.5e-7, below the limit of 1e-5 that the message gives.
    EXPECT_FALSE(convertCharacter(crossOfJoints(200, 9e-5), ConversionOptions{}, conv, reason));
    EXPECT_EQ(reason,
              "the character is 200 source units along X and only 9e-05 along Y: floats cannot keep a shape thinner "
              "than 1e-05 of its length");
    // Asking for a height does not make the shape keepable.
    ConversionOptions asked;
    asked.heightGiven = true;
    // The last check of this test uses 0.05 / 200 = 2.5e-4, which is above the limit, and has no
    // extent along Z at all: zero thickness is accepted where a very small one is not.
    EXPECT_FALSE(convertCharacter(crossOfJoints(200, 9e-5), asked, conv, reason));
    // Exactly flat (nothing along Z here) keeps its shape.
    EXPECT_TRUE(convertCharacter(crossOfJoints(200, 0.05), ConversionOptions{}, conv, reason)) << reason;
}

TEST(ConversionAtlas, TexturesTooWideTogetherAreScaledToKeepTheAtlasWithinItsCap) {
    // A 4096-pixel-wide texture (left half red, right half green) beside a
    // solid colour: with borders they would need an 8192-wide atlas.
    ImportCharacter c = synthetic::twoLegs();
    ImportImage& image = c.images[0];
    image.width = 4096;
    image.height = 64;
    // Fills every byte with 255, alpha included. The loop below writes the three colours alone, so
    // the image stays opaque.
    image.rgba.assign(size_t(4096) * 64 * 4, 255);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 4096; ++x) {
            uint8_t* p = &image.rgba[(size_t(y) * 4096 + x) * 4];
            p[0] = x < 2048 ? 255 : 0;
            p[1] = x < 2048 ? 0 : 255;
            p[2] = 0;
        }
    // White leaves the texture's colours as they are, so the texels below can be compared with the
    // plain red and green painted above.
    c.materials[0].baseColor = {1, 1, 1, 1};
    // Packed directly first, to look at the patches and notes; the same character then goes
    // through the full import further down.
    const SkinAtlas atlas = packSkinAtlas(c);
    EXPECT_LE(atlas.image.width, 4096);
    EXPECT_LE(atlas.image.height, 4096);
    EXPECT_TRUE(std::any_of(atlas.lines.begin(), atlas.lines.end(), [](const std::string& line) {
        return line == "textures scaled to 1/2 of their size to keep the atlas within 4096x4096";
    }));
    // The texture's patch still shows red then green, the solid patch its colour.
    const AtlasPatch& cloth = atlas.patches[0];
    // Takes coordinates within a patch, 0 to 1 across it, and maps them to the atlas by the
    // patch's origin and size. Rows are counted from the top as in the image, so v is not flipped
    // here as it is for the coordinates in the written skeleton.
    auto texel = [&](const AtlasPatch& patch, double u, double v) {
        const int x = static_cast<int>((patch.u0 + u * patch.du) * atlas.image.width);
        const int y = static_cast<int>((patch.v0 + v * patch.dv) * atlas.image.height);
        const uint8_t* p = atlas.image.at(x, y);
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // A quarter and three quarters across are the middles of the red and green halves, far from
    // the seam where scaling down could mix the two colours.
    EXPECT_EQ(texel(cloth, 0.25, 0.5), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(texel(cloth, 0.75, 0.5), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(texel(atlas.patches[1], 0.5, 0.5), (std::array<int, 3>{51, 102, 153}));
    // Imported, the note stands in import.txt and the skin is a PNG of the
    // capped atlas's size.
    TempDir temp;
    Imported imported;
    importInto(c, ConversionOptions{}, temp.file("out"), imported);
    // A refusal inside importInto ends that function and not this test, so the test has to stop
    // here itself before it reads files that may not exist.
    if (HasFatalFailure()) return;
    EXPECT_NE(readText(imported.dir + "/import.txt")
                  .find("\n  textures scaled to 1/2 of their size to keep the atlas within 4096x4096\n"),
              std::string::npos);
    const std::string png = readText(imported.dir + "/skin.png");
    // The size is in the first 24 bytes: 8 of signature, 4 of chunk length, 4 of chunk type, then
    // width at 16 and height at 20, 4 bytes each.
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const auto bigEndian = [&](size_t at) {
        uint32_t v = 0;
        // The cast to uint8_t matters: a char of 0x80 or more may be negative and would set the
        // high bits of v. The bytes 0, 0, 8, 0 give 2048.
        for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(png[at + i]);
        return static_cast<int>(v);
    };
    EXPECT_EQ(bigEndian(16), atlas.image.width);
    EXPECT_EQ(bigEndian(20), atlas.image.height);
}

TEST(ConversionNames, AnUnnamedJointIsNamedByItsIndex) {
    // The scale fault set below is there to get a message that must name the joint; the shape
    // itself would convert.
    ImportCharacter c = crossOfJoints(0.5, 2);
    c.joints[1].name = "";
    c.joints[1].rest.scale = {-1, 1, 1};  // mirrored: refused
    Conversion conv;
    std::string reason;
    EXPECT_FALSE(convertCharacter(c, ConversionOptions{}, conv, reason));
    EXPECT_EQ(reason, "joint 1 (unnamed) is scaled to nothing or mirrored in the bind pose");
    // The same fault again with a name: the message then quotes the name, and the index, used for
    // want of one, is gone.
    c.joints[1].name = "Tail";
    EXPECT_FALSE(convertCharacter(c, ConversionOptions{}, conv, reason));
    EXPECT_EQ(reason, "joint 'Tail' is scaled to nothing or mirrored in the bind pose");
}

}  // namespace
