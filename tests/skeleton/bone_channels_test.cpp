// Bone channels: translations and scales in a pose, bind scales in a
// skeleton. The deformer's bone matrices against a chain worked out here in
// double precision from the stated meaning, T · Euler(bind) · R · S with
// the scale reaching the children; the skin of a scaled bind pose at its
// stored place; and the cross-fade of channels.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "offline/euler_encoding.h"
#include "offline/matrix4d.h"
#include "offline/quaterniond.h"
#include "skel_fixtures.h"
#include "skeleton/pose.h"
#include "skeleton/skeleton.h"
#include "skeleton/skin_deformer.h"

namespace {

// The chain in double precision with the offline library's matrices
// (row-major, acting on column vectors, as Matrix4).
using M = Matrix4d;

M translation(const Vec3& t) { return translationMatrix({t.x, t.y, t.z}); }
M scale(const Vec3& s) { return scaleMatrix({s.x, s.y, s.z}); }
// A bone's bind rotation: X first, then Y, then Z.
M euler(const Vec3& a) { return rotationFromQuat(quatFromEulerZyx({a.x, a.y, a.z})); }
M rotation(const Quaternion& q) { return rotationFromQuat({q.w, q.x, q.y, q.z}); }

::testing::AssertionResult near(const M& expected, const Matrix4& actual, double tolerance) {
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(expected[i] - actual.m[i]) <= tolerance))
            return ::testing::AssertionFailure() << "element " << i << ": " << actual.m[i] << ", expected " << expected[i];
    return ::testing::AssertionSuccess();
}

Quaternion turn(float ax, float ay, float az) {
    Quaternion q;
    q.setEuler(ax, ay, az);
    return q;
}

std::vector<SkinKernel> availableKernels() {
    std::vector<SkinKernel> kernels;
    for (SkinKernel k : {SkinKernel::Reference, SkinKernel::Scalar, SkinKernel::Sse2, SkinKernel::Avx2})
        if (skinKernelAvailable(k)) kernels.push_back(k);
    return kernels;
}

// The model matrices the stated meaning gives: bone 0 at the origin with
// the root height along its own Y after its rotation; a bone without a
// channel at its bind position and bind scale.
std::vector<M> expectedModels(const SkelFile& file, const Pose& pose) {
    std::vector<M> model(file.bones.size());
    for (size_t i = 0; i < file.bones.size(); ++i) {
        const SkelBoneRecord& bone = file.bones[i];
        const uint8_t flags = pose.boneChannels() ? pose.boneChannels()[i] : 0;
        const Vec3 position = i == 0 ? Vec3() : toVec3(bone.position);
        const Vec3 t = flags & kPoseTranslation ? pose.boneTranslations()[i] : position;
        const Vec3 bindScale = i < file.bindScales.size() ? toVec3(file.bindScales[i]) : Vec3(1.0f, 1.0f, 1.0f);
        const Vec3 s = flags & kPoseScale ? pose.boneScales()[i] : bindScale;
        const M turn = multiplyMatrices(euler(toVec3(bone.rotation)), rotation(pose.rotation(uint32_t(i))));
        M local = multiplyMatrices(translation(t), turn);
        if (i == 0) local = multiplyMatrices(local, translation(Vec3(0.0f, pose.rootHeight(), 0.0f)));
        local = multiplyMatrices(local, scale(s));
        model[i] = bone.parent >= 0 ? multiplyMatrices(model[size_t(bone.parent)], local) : local;
    }
    return model;
}

// The small figure with a stretched spine and a mirrored arm.
SkelFile scaledFigure() {
    SkelFile file = smallFigure();
    file.bindScales = {{1.0f, 1.0f, 1.0f}, {1.0f, 1.5f, 0.8f}, {1.0f, 1.0f, 1.0f}, {-1.0f, 1.0f, 1.0f}};
    setInverseBindsFromBindPose(file);
    return file;
}

Pose channelPose() {
    Pose pose(4);
    pose.setRotation(0, turn(0.1f, 0.0f, 0.2f));
    pose.setRotation(1, turn(0.0f, 0.4f, 0.0f));
    pose.setRotation(2, turn(0.3f, 0.0f, -0.2f));
    pose.setRotation(3, turn(0.0f, 0.0f, 0.6f));
    pose.setRootHeight(-0.05f);
    pose.setBoneTranslation(1, Vec3(0.1f, 1.3f, -0.2f));
    pose.setBoneScale(1, Vec3(2.0f, 0.5f, 1.0f));  // reaches the head
    pose.setBoneTranslation(3, Vec3(0.6f, 0.7f, 0.1f));
    pose.setBoneScale(2, Vec3(0.5f, 0.5f, 0.5f));
    return pose;
}

TEST(BoneChannels, TheWalkComposesTranslationRotationAndScaleDownTheChain) {
    const struct {
        const char* what;
        SkelFile file;
        Pose pose;
    } cases[] = {
        {"channels on a skeleton without bind scales", smallFigure(), channelPose()},
        {"channels over bind scales", scaledFigure(), channelPose()},
        {"rotations only over bind scales", scaledFigure(), [] {
             Pose pose = channelPose();
             pose.clearBoneChannels();
             return pose;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Skeleton skeleton;
        ASSERT_TRUE(loadSkel(skeleton, c.file));
        const std::vector<M> expected = expectedModels(c.file, c.pose);
        SkinDeformer reference(&skeleton);
        reference.setSkinKernel(SkinKernel::Reference);
        reference.applyPose(c.pose);
        reference.deform();
        for (SkinKernel kernel : availableKernels()) {
            SCOPED_TRACE(int(kernel));
            SkinDeformer mesh(&skeleton);
            mesh.setSkinKernel(kernel);
            mesh.applyPose(c.pose);
            mesh.deform();
            for (uint32_t k = 0; k < skeleton.boneCount; ++k) {
                EXPECT_TRUE(near(expected[k], mesh.boneStates[k].modelMatrix, 2e-6)) << "bone " << k;
                // Every kernel's walk gives the reference's bits.
                EXPECT_TRUE(sameBits(reference.boneStates[k].modelMatrix, mesh.boneStates[k].modelMatrix)) << k;
            }
            // A vertex bound to one bone follows that bone's matrix from
            // its bind place: model · inverse bind · stored position.
            for (uint32_t v = 0; v < 4; ++v) {
                const SkelVertexRecord& vertex = c.file.vertices[v];
                const Bone& bone = skeleton.bones[size_t(vertex.bones[0])];
                Matrix4 skin;
                skin.setProduct(mesh.boneStates[size_t(vertex.bones[0])].modelMatrix, bone.inverseBind);
                EXPECT_TRUE(vecNear(transformPoint(skin, toVec3(vertex.position)), mesh.deformedPositions[v], 1e-5f))
                    << "vertex " << v;
            }
        }
    }
}

// Under a scale a normal is carried by the inverse transpose of its skinning
// matrices (a stretched bone tilts its normals the other way), and comes out
// of unit length.
TEST(BoneChannels, NormalsFollowTheInverseTransposeOfScaledBones) {
    const struct {
        const char* what;
        SkelFile file;
    } cases[] = {
        {"scale channels", smallFigure()},
        {"scale channels over bind scales", scaledFigure()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Skeleton skeleton;
        ASSERT_TRUE(loadSkel(skeleton, c.file));
        const Pose pose = channelPose();
        const std::vector<M> model = expectedModels(c.file, pose);
        for (SkinKernel kernel : availableKernels()) {
            SCOPED_TRACE(int(kernel));
            SkinDeformer mesh(&skeleton);
            mesh.setSkinKernel(kernel);
            mesh.applyPose(pose);
            mesh.deform();
            for (uint32_t k = 0; k < skeleton.normalCount; ++k) {
                const SkinNormal& normal = skeleton.normals[k];
                if (normal.vertex < 0) continue;
                const SkinVertex& vertex = skeleton.vertices[size_t(normal.vertex)];
                double sum[3] = {0, 0, 0};
                for (uint32_t i = 0; i < vertex.influenceCount; ++i) {
                    const uint32_t b = uint32_t(vertex.bones[i]);
                    M inverseBind;
                    for (int e = 0; e < 16; ++e) inverseBind[e] = skeleton.bones[b].inverseBind.m[e];
                    const M skin = multiplyMatrices(model[b], inverseBind);
                    // (A⁻¹)ᵀ n, with A⁻¹ by cofactors: column r of the cofactors over det.
                    auto a = [&](int r, int col) { return skin[4 * r + col]; };
                    double cof[3][3];
                    for (int r = 0; r < 3; ++r)
                        for (int col = 0; col < 3; ++col)
                            cof[r][col] = a((r + 1) % 3, (col + 1) % 3) * a((r + 2) % 3, (col + 2) % 3) -
                                          a((r + 1) % 3, (col + 2) % 3) * a((r + 2) % 3, (col + 1) % 3);
                    const double det = a(0, 0) * cof[0][0] + a(0, 1) * cof[0][1] + a(0, 2) * cof[0][2];
                    const double n[3] = {normal.normal.x, normal.normal.y, normal.normal.z};
                    for (int r = 0; r < 3; ++r)
                        sum[r] += vertex.weights[i] * (cof[r][0] * n[0] + cof[r][1] * n[1] + cof[r][2] * n[2]) / det;
                }
                const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
                const Vec3 expected(float(sum[0] / length), float(sum[1] / length), float(sum[2] / length));
                EXPECT_TRUE(vecNear(expected, mesh.deformedNormals[k], 1e-5f)) << "normal " << k;
            }
        }
    }
}

TEST(BoneChannels, AScaledBindPoseShowsTheSkinWhereItIsStored) {
    const SkelFile file = scaledFigure();
    Skeleton skeleton;
    ASSERT_TRUE(loadSkel(skeleton, file));
    ASSERT_TRUE(skeleton.hasBindScales);
    for (SkinKernel kernel : availableKernels()) {
        SCOPED_TRACE(int(kernel));
        SkinDeformer mesh(&skeleton);
        mesh.setSkinKernel(kernel);
        for (int shown = 0; shown < 2; ++shown) {  // as constructed, then posed at rest
            for (uint32_t v = 0; v < 5; ++v)
                EXPECT_TRUE(vecNear(scaled(v == 4 ? 0.75f : 1.0f, toVec3(file.vertices[v].position)),
                                    mesh.deformedPositions[v], 1e-5f))
                    << "vertex " << v;
            mesh.applyPose(Pose(skeleton.boneCount));
            mesh.deform();
        }
    }
}

TEST(BoneChannels, LeavingTheChannelsReturnsToTheRotationsOnlyBits) {
    Skeleton skeleton;
    ASSERT_TRUE(loadSkel(skeleton, smallFigure()));
    Pose plain = channelPose();
    plain.clearBoneChannels();
    for (SkinKernel kernel : availableKernels()) {
        SCOPED_TRACE(int(kernel));
        SkinDeformer never(&skeleton), once(&skeleton);
        never.setSkinKernel(kernel);
        once.setSkinKernel(kernel);
        once.applyPose(channelPose());
        once.deform();
        never.applyPose(plain);
        never.deform();
        once.applyPose(plain);
        once.deform();
        for (uint32_t k = 0; k < skeleton.boneCount; ++k)
            EXPECT_TRUE(sameBits(never.boneStates[k].modelMatrix, once.boneStates[k].modelMatrix)) << k;
        EXPECT_EQ(0, std::memcmp(never.deformedPositions.data(), once.deformedPositions.data(),
                                 never.deformedPositions.size() * sizeof(Vec3)));
    }
}

TEST(BoneChannels, ACrossFadeBlendsChannelsAndFadesALoneOneFromTheBindPose) {
    Skeleton skeleton;
    ASSERT_TRUE(loadSkel(skeleton, scaledFigure()));
    const Bone* bind = skeleton.bones.data();
    Pose plain(4), moved(4), stretched(4);
    moved.setBoneTranslation(1, Vec3(1.0f, 2.0f, 3.0f));
    moved.setBoneScale(3, Vec3(3.0f, 1.0f, 1.0f));
    stretched.setBoneTranslation(1, Vec3(3.0f, 2.0f, 1.0f));
    const struct {
        const char* what;
        const Pose* from;
        const Pose* to;
        const Bone* bind;
        bool channels;
        Vec3 spine;      // bone 1's translation, when set
        bool armScaled;  // whether bone 3 has a scale
        Vec3 arm;        // its scale
    } cases[] = {
        {"both sides; the arm only in one", &moved, &stretched, bind, true, Vec3(2.0f, 2.0f, 2.0f), true,
         Vec3(1.0f, 1.0f, 1.0f)},
        {"from the bind pose", &plain, &moved, bind, true, Vec3(0.5f, 1.5f, 1.5f), true, Vec3(1.0f, 1.0f, 1.0f)},
        {"to the bind pose", &moved, &plain, bind, true, Vec3(0.5f, 1.5f, 1.5f), true, Vec3(1.0f, 1.0f, 1.0f)},
        {"without a bind the lone side holds", &plain, &moved, nullptr, true, Vec3(1.0f, 2.0f, 3.0f), true,
         Vec3(3.0f, 1.0f, 1.0f)},
        {"neither side", &plain, &plain, bind, false, Vec3(), false, Vec3()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pose out = moved;  // channels of its own, which the blend must replace
        out.blend(*c.from, *c.to, 0.5f, c.bind);
        ASSERT_EQ(c.channels, out.hasBoneChannels());
        if (!c.channels) continue;
        EXPECT_EQ(kPoseTranslation, out.boneChannels()[1]);
        EXPECT_TRUE(vecNear(c.spine, out.boneTranslations()[1]));
        EXPECT_EQ(c.armScaled ? kPoseScale : 0, out.boneChannels()[3]);
        if (c.armScaled) {
            EXPECT_TRUE(vecNear(c.arm, out.boneScales()[3]));
        }
        EXPECT_EQ(0, out.boneChannels()[0] | out.boneChannels()[2]);
    }
}

}  // namespace
