// SKEL files: the loader, then what a loaded skeleton feeds every frame -
// poses applied and the skin deformed, with the fast and the plain loops.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "skeleton/pose.h"
#include "fuzz_support.h"
#include "math/matrix4.h"
#include "skeleton/skeleton.h"
#include "skeleton/skin_deformer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Skeleton skeleton;
    if (!skeleton.loadFromMemory(data, size)) return 0;
    SkinDeformer mesh(&skeleton);
    mesh.deform();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Quaternion rotations[] = {Quaternion(0.9238795f, 0.3826834f, 0.0f, 0.0f),
                                    Quaternion(nan, 0.0f, 1.0f, 0.0f), Quaternion(inf, -inf, 0.0f, 0.0f),
                                    Quaternion(0.0f, 0.0f, 0.0f, 0.0f)};
    // Poses on the processor's fastest loops and on the SSE2 ones.
    for (const SkinKernel kernel : {bestSkinKernel(), SkinKernel::Sse2}) {
        mesh.setSkinKernel(kernel);
        for (const Quaternion& q : rotations) {
            Pose pose(mesh.boneCount());
            for (uint32_t i = 0; i < pose.boneCount(); i += 2) pose.setRotation(i, q);
            pose.setRootHeight(q.w);
            mesh.applyPose(pose);
            mesh.deform();
        }
        // Bone channels take the composed walk: translations and scales, some
        // of them hostile, on every other bone.
        const Vec3 channels[] = {Vec3(0.0f, 0.5f, 0.0f), Vec3(2.0f, -1.0f, 0.5f), Vec3(nan, inf, 0.0f), Vec3()};
        for (const Vec3& v : channels) {
            Pose pose(mesh.boneCount());
            for (uint32_t i = 1; i < pose.boneCount(); i += 2) {
                pose.setBoneTranslation(i, v);
                pose.setBoneScale(i, v);
            }
            mesh.applyPose(pose);
            mesh.deform();
        }
    }
    mesh.setSkinKernel(bestSkinKernel());
    // Morph weights, some hostile, from a pose and by hand, on the fast
    // loops and then on the plain ones.
    const float weights[] = {1.0f, -0.5f, nan, inf, 0.0f};
    for (int plain = 0; plain < 2; ++plain) {
        if (plain) mesh.setSkinKernel(SkinKernel::Reference);
        for (float w : weights) {
            Pose pose(mesh.boneCount());
            for (uint32_t i = 0; i < mesh.morphTargetCount(); i += 2) pose.setMorphWeight(i, w);
            mesh.applyPose(pose);
            mesh.setMorphWeight(1, -w);
            mesh.deform();
        }
    }
    mesh.applyPose(Pose(mesh.boneCount()));
    mesh.deform();
    mesh.boneModelMatrix("pelvis");
    if (!skeleton.bones.empty()) mesh.boneModelMatrix(skeleton.bones.back().name.c_str());
    return 0;
}
