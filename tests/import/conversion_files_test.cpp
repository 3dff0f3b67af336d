// The conversion on real files of every front end: what its options mean
// whatever the format, and its model of the runtime's bone walk and skin held
// against the runtime itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "import/assimp_reader.h"
#include "import/bvh_reader.h"
#include "import/clip_evaluator.h"
#include "import/content_write.h"
#include "import/conversion.h"
#include "import/gltf_reader.h"
#include "import/import_report.h"
#include "import/imported_folder.h"
#include "support/temp_dir.h"

namespace {

using Reader = bool (*)(const std::string&, const ImportReadOptions&, ImportCharacter&, std::string&);

struct SourceFile {
    const char* path;  // under tests/data
    Reader read;
};

const SourceFile kFiles[] = {
    {"gltf/CesiumMan/CesiumMan.glb", readGltfCharacter},
    {"bvh/cmu_01_01.bvh", readBvhCharacter},
    {"fbx/maya_game_sausage_7500_binary_wiggle.fbx", readAssimpCharacter},
    {"collada/RiggedSimple.dae", readAssimpCharacter},
};

ImportCharacter readOrFail(const SourceFile& file) {
    ImportCharacter c;
    std::string reason;
    EXPECT_TRUE(file.read(std::string(DRAVIK_TEST_DATA_DIR) + "/" + file.path, ImportReadOptions{}, c, reason))
        << file.path << ": " << reason;
    return c;
}

bool anyNoteStarts(const std::vector<std::string>& notes, const std::string& start) {
    for (const std::string& n : notes)
        if (n.rfind(start, 0) == 0) return true;
    return false;
}

}  // namespace

// --up names the source's axes over whatever its front end found: y is +Y up
// and +Z front, z is +Z up and -Y front, for every format alike; without it
// the front end's axes stand.
TEST(ConversionUpAxis, UpMeansOneThingForEveryFrontEnd) {
    const struct {
        char up;
        ImportVec3 up_, front, right;  // the source's, in its own axes
    } cases[] = {{'y', {0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {'z', {0, 0, 1}, {0, -1, 0}, {1, 0, 0}}};
    for (const SourceFile& file : kFiles) {
        const ImportCharacter read = readOrFail(file);
        if (read.joints.empty()) continue;  // refused above
        std::string reason;
        Conversion asFound;
        ASSERT_TRUE(convertCharacter(read, ConversionOptions{}, asFound, reason)) << file.path << ": " << reason;
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(asFound.skeleton.axis[static_cast<size_t>(i)], read.sourceToYUp[static_cast<size_t>(i)])
                << file.path << " keeps its front end's axes";
        EXPECT_FALSE(anyNoteStarts(asFound.notes, "--up")) << file.path;
        for (const auto& k : cases) {
            ConversionOptions options;
            options.upAxis = k.up;
            Conversion conv;
            ASSERT_TRUE(convertCharacter(read, options, conv, reason)) << file.path << " --up " << k.up << ": " << reason;
            const ImportMatrix& axis = conv.skeleton.axis;
            EXPECT_EQ(transformDirection(axis, k.up_), (ImportVec3{0, 1, 0})) << file.path << " --up " << k.up;
            EXPECT_EQ(transformDirection(axis, k.front), (ImportVec3{0, 0, 1})) << file.path << " --up " << k.up;
            EXPECT_EQ(transformDirection(axis, k.right), (ImportVec3{1, 0, 0})) << file.path << " --up " << k.up;
            EXPECT_TRUE(anyNoteStarts(conv.notes, std::string("--up ") + k.up)) << file.path;
        }
    }
}

namespace {

ImportQuat toDouble(const Quaternion& q) { return {q.w, q.x, q.y, q.z}; }
ImportVec3 toDouble(const Vec3& v) { return {v.x, v.y, v.z}; }

// The runtime's pose as the conversion's model takes it. The runtime walks
// bone 0 as R0 · T(0, height, 0) and places the whole figure by the root's
// heading H and planar travel t (loading's re-basing put back): so bone 0 is
// T(t + H · R0 · (0, height, 0)) · (H · R0). Every other bone is its
// translation (the bind's unless keyed), its key rotation and its scale.
ClipPose modelPose(const Skeleton& skeleton, const Pose& pose, const ImportVec3& travel) {
    ClipPose out(skeleton.boneCount);
    const ImportQuat heading = toDouble(pose.rootHeading());
    const ImportQuat turned = multiplyQuats(heading, toDouble(pose.rotation(0)));
    const ImportVec3 lift = transformDirection(rotationFromQuat(turned), {0, pose.rootHeight(), 0});
    out[0].translation = {travel[0] + lift[0], travel[1] + lift[1], travel[2] + lift[2]};
    out[0].rotation = turned;
    const uint8_t* channels = pose.boneChannels();
    for (uint32_t b = 1; b < skeleton.boneCount; ++b) {
        const Bone& bone = skeleton.bones[b];
        const uint8_t flags = channels ? channels[b] : 0;
        out[b].translation = toDouble(flags & kPoseTranslation ? pose.boneTranslations()[b] : bone.position);
        out[b].rotation = toDouble(pose.rotation(b));
        out[b].scale = toDouble(flags & kPoseScale ? pose.boneScales()[b] : bone.bindScale);
    }
    return out;
}

}  // namespace

// The conversion measures every clip by its own double-precision model of
// the runtime: the bone walk (T · bind rotation · key rotation · S below the
// parent) and the skin blended by the inverse binds. Given the runtime's own
// pose at a time, that model must put every vertex (or, on a mannequin,
// every joint) where SkinDeformer does, to float precision; else the errors
// the report gives would not be the errors the viewer shows.
TEST(ConversionModel, TheConversionsBoneWalkAndSkinMatchTheRuntimeDeformer) {
    // Floats keep about seven digits: the two walks agree to 3e-7 of the
    // height on these files.
    const double tolerance = 1e-6;
    const SourceFile files[] = {{"gltf/CesiumMan/CesiumMan.glb", readGltfCharacter},
                                {"gltf/RiggedFigure/RiggedFigure.glb", readGltfCharacter},
                                {"bvh/cmu_12_01_walk.bvh", readBvhCharacter},
                                {"fbx/maya_game_sausage_7500_binary_wiggle.fbx", readAssimpCharacter}};
    for (const SourceFile& file : files) {
        ImportCharacter c = readOrFail(file);
        if (c.joints.empty()) continue;  // refused above
        ConversionOptions options;
        Conversion conv;
        std::string reason;
        ASSERT_TRUE(convertCharacter(c, options, ConversionSteps{}, conv, reason)) << file.path << ": " << reason;
        TempDir temp;
        const std::string dir = temp.file("out");
        ASSERT_TRUE(writeContentFolder(dir, conv, importReport("test", c.format, c, options, conv, {}), reason))
            << reason;
        ImportedFolder folder;
        ASSERT_TRUE(folder.load(dir, reason)) << reason;
        const ClipEvaluator model(c, conv.skeleton);
        const double height = conv.skeleton.height;
        const ConvertedClip& clip = conv.clips.front();
        Animation anim;
        ASSERT_TRUE(anim.loadFromFile(folder.clipFile(clip.name))) << file.path;
        double worst = 0;
        for (double f : {0.0, 0.13, 0.37, 0.5, 0.81, 1.0}) {
            const double t = f * clip.duration;
            ImportedFolder::Frame frame;
            ASSERT_TRUE(folder.sample(clip.name, t, frame, reason)) << reason;
            AnimationCursor cursor;
            anim.sample(static_cast<float>(t * 1000.0), cursor);
            const ClipPose pose = modelPose(folder.skeleton(), cursor.currentPose(), frame.rootMotion);
            const std::vector<ImportVec3> ours = model.targetPoints(pose);
            if (c.vertices.empty()) {
                // A mannequin: the joints, by their bones.
                ASSERT_EQ(ours.size(), c.joints.size());
                for (size_t j = 0; j < c.joints.size(); ++j)
                    worst = std::max(worst, clip_math::distance(ours[j], frame.boneOrigins[static_cast<size_t>(
                                                                         conv.skeleton.boneOfJoint[j])]));
            } else {
                ASSERT_EQ(ours.size(), frame.skin.size()) << file.path;
                for (size_t v = 0; v < ours.size(); ++v) worst = std::max(worst, clip_math::distance(ours[v], frame.skin[v]));
            }
        }
        EXPECT_LT(worst, tolerance * height) << file.path << ": " << worst / height << " of the height";
    }
}
