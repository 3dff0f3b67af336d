/*
 * Walks the same bones with the Reference kernel and with each fast kernel, and demands equal
 * model matrices, dirty flags and any/all summaries. The inputs are built once per case and bone
 * count. The Reference walk changes one copy of the states, and each fast kernel then starts from
 * a fresh copy of the states as they were before that walk. One test walks posed rotations over
 * unit-scaled binds, the other walks local matrices filled in directly, which may hold infinities,
 * NaNs or last rows that no pose would give.
 */
#include "skeleton/bone_walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "bone_kernels.h"
#include "skeleton/bone_pose.h"

namespace {

using namespace bone_kernels;

// S⁻¹(1, 1, 1) · bindLocal per bone, as the deformer keeps it.
std::vector<Matrix4> unitScaledBinds(const std::vector<Bone>& bones) {
    Matrix4 unitScale;
    unitScale.setScale(1.0f, 1.0f, 1.0f);
    std::vector<Matrix4> out(bones.size());
    for (size_t k = 0; k < bones.size(); ++k) out[k].setProduct(unitScale, bones[k].bindLocal);
    return out;
}

// The model's posed states with the given bones dirty and, where scaled,
// a bone's scale not the unit one (which the walk keeps from its children).
std::vector<BoneState> posedStates(uint32_t n, bool allDirty, bool scaled, bool axes) {
    const std::vector<Quaternion> turns = axes ? axisTurns(n) : randomTurns(n, n);
    std::vector<BoneState> states = junkStates(n);
    // The pose comes from the Reference kernel whichever kernel is tested later, so a difference
    // found after the walk comes from the walk alone.
    poseRotations(SkinKernel::Reference, turns.data(), 0.3f, states.data(), n);
    for (uint32_t k = 0; k < n; ++k) {
        // Without allDirty, bones 1, 4, 7 and so on are dirty. With one bone none is, so that run
        // covers a walk with nothing to do.
        states[k].dirty = allDirty || k % 3 == 1;
        if (scaled && k % 4 == 2) states[k].scale = Vec3(2.0f, 0.5f, -1.0f);
    }
    return states;
}

void expectSameWalk(const std::vector<BoneState>& model, DirtyBones modelDirty, const std::vector<BoneState>& fast,
                    DirtyBones fastDirty) {
    EXPECT_EQ(modelDirty.any, fastDirty.any);
    EXPECT_EQ(modelDirty.all, fastDirty.all);
    // Clean bones are compared too, so a kernel that rewrites a matrix the model leaves alone
    // fails here.
    for (size_t k = 0; k < model.size(); ++k) {
        EXPECT_TRUE(sameMatrix(model[k].modelMatrix, fast[k].modelMatrix)) << "bone " << k;
        EXPECT_EQ(model[k].dirty, fast[k].dirty) << "bone " << k;
    }
}

const struct WalkCase {
    const char* what;
    bool allDirty, scaled, axes;
} kWalkCases[] = {
    {"every bone dirty", true, false, false},
    {"some bones dirty", false, false, false},
    {"some bones scaled", true, true, false},
    {"turns about one axis, binds along the axes", true, false, true},
};

// Where axes: binds of quarter turns and whole steps, so that products
// meet zeros of either sign.
std::vector<Bone> walkBonesFor(const WalkCase& c, uint32_t n, uint32_t seed, bool bindScales) {
    // The random bones are made in the axes case as well. Only position, rotation and bindLocal
    // are replaced below, and the other fields stay as randomBones set them.
    std::vector<Bone> bones = randomBones(n, seed, bindScales);
    if (!c.axes) return bones;
    for (uint32_t i = 0; i < n; ++i) {
        Bone& bone = bones[i];
        // Negating float(i % 2) gives -0.0 for even bones and -1 for odd ones. Bone 4 gets (0, -0,
        // -0) and bone 5 gets (1, -0, -1).
        bone.position = Vec3(float(i % 3) - 1.0f, -0.0f, -float(i % 2));
        bone.rotation = Vec3(i % 4 == 1 ? 1.5707964f : 0.0f, i % 4 == 2 ? -1.5707964f : 0.0f, 0.0f);
        Matrix4 translation, rotation;
        translation.setTranslation(bone.position);
        rotation.setEuler(bone.rotation);
        // bindLocal has to be rebuilt from the new position and rotation, or the walk would still
        // see the random bind.
        bone.bindLocal.setProduct(translation, rotation);
    }
    return bones;
}

TEST(BoneWalkKernels, EveryKernelWalksWithTheModelsBits) {
    for (const WalkCase& c : kWalkCases) {
        SCOPED_TRACE(c.what);
        for (uint32_t n : {1u, 3u, 60u}) {
            SCOPED_TRACE(n);
            const std::vector<Bone> bones = walkBonesFor(c, n, 11 * n, false);
            const std::vector<Matrix4> binds = unitScaledBinds(bones);
            std::vector<BoneState> model = posedStates(n, c.allDirty, c.scaled, c.axes);
            // Copied before the Reference walk, which writes its results into model.
            const std::vector<BoneState> start = model;
            const DirtyBones modelDirty = walkBones(SkinKernel::Reference, bones.data(), model.data(), binds.data(), n);
            for (SkinKernel kernel : fastKernels()) {
                SCOPED_TRACE(int(kernel));
                std::vector<BoneState> fast = start;
                const DirtyBones fastDirty = walkBones(kernel, bones.data(), fast.data(), binds.data(), n);
                expectSameWalk(model, modelDirty, fast, fastDirty);
            }
        }
    }
}

// Local matrices with any last row, and with the last row (0, 0, 0, 1) of
// a pose, now and then (-0, 0, 0, 1) or an infinite element: a shortcut
// past the model's products for the last row would show.
void fillComposedLocals(std::vector<BoneState>& states, bool axes, bool unitLast, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-2.0f, 2.0f);
    for (size_t k = 0; k < states.size(); ++k) {
        float* m = states[k].localMatrix.m;
        // Rounding leaves whole numbers from -2 to 2, and a small negative such as -0.3 becomes
        // -0.0, so zeros of both signs turn up.
        for (int e = 0; e < 16; ++e) m[e] = axes ? std::round(unit(random)) : unit(random);
        if (!unitLast) continue;
        // Bones 3, 8, 13 and so on get the negative zero, bones 4, 11, 18 the infinity and bones
        // 6, 17, 28 the NaN. Runs of one or three bones therefore hold none of these, and only the
        // run of 60 does.
        m[12] = k % 5 == 3 ? -0.0f : 0.0f;
        m[13] = m[14] = 0.0f;
        m[15] = 1.0f;
        if (k % 7 == 4) m[1] = std::numeric_limits<float>::infinity();
        if (k % 11 == 6) m[10] = std::numeric_limits<float>::quiet_NaN();
    }
}

TEST(BoneWalkKernels, EveryKernelWalksComposedLocalsWithTheModelsBits) {
    for (const WalkCase& c : kWalkCases) {
        SCOPED_TRACE(c.what);
        for (bool unitLast : {false, true}) {
            SCOPED_TRACE(unitLast ? "last rows (0, 0, 0, 1)" : "any last rows");
            for (uint32_t n : {1u, 3u, 60u}) {
                SCOPED_TRACE(n);
                const std::vector<Bone> bones = walkBonesFor(c, n, 13 * n, true);
                std::vector<BoneState> model = posedStates(n, c.allDirty, c.scaled, c.axes);
                // Has to follow posedStates, since it overwrites all 16 elements of each local
                // matrix and keeps the dirty flags and scales set there.
                fillComposedLocals(model, c.axes, unitLast, n);
                const std::vector<BoneState> start = model;
                const DirtyBones modelDirty =
                    walkComposedBones(SkinKernel::Reference, bones.data(), model.data(), n);
                for (SkinKernel kernel : fastKernels()) {
                    SCOPED_TRACE(int(kernel));
                    std::vector<BoneState> fast = start;
                    const DirtyBones fastDirty = walkComposedBones(kernel, bones.data(), fast.data(), n);
                    expectSameWalk(model, modelDirty, fast, fastDirty);
                }
            }
        }
    }
}

}  // namespace
