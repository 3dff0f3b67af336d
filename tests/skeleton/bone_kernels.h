// Fixtures for the tests of the pose and walk kernels: bones with random
// binds and parents, junk-filled bone states, and the comparison of two
// kernels' states number for number.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "math/matrix4.h"
#include "math/quaternion.h"
#include "skeleton/bone_state.h"
#include "skeleton/skeleton.h"
#include "skeleton/skin_blend.h"

namespace bone_kernels {

// Every kernel this processor runs other than Reference, the model.
inline std::vector<SkinKernel> fastKernels() {
    std::vector<SkinKernel> kernels;
    for (SkinKernel k : {SkinKernel::Scalar, SkinKernel::Sse2, SkinKernel::Avx2})
        if (skinKernelAvailable(k)) kernels.push_back(k);
    return kernels;
}

// n bones, each parent below its bone or a root now and then, with random
// bind positions and rotations (bindLocal as the loader derives it) and,
// when scaled, bind scales.
inline std::vector<Bone> randomBones(uint32_t n, uint32_t seed, bool scaled) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), scale(0.5f, 2.0f);
    std::vector<Bone> bones(n);
    for (uint32_t i = 0; i < n; ++i) {
        Bone& bone = bones[i];
        bone.parent = i == 0 || random() % 7 == 0 ? -1 : int32_t(random() % i);
        bone.position = i == 0 ? Vec3() : Vec3(unit(random), unit(random), unit(random));
        bone.rotation = Vec3(3.0f * unit(random), 3.0f * unit(random), 3.0f * unit(random));
        Matrix4 translation, rotation;
        translation.setTranslation(bone.position);
        rotation.setEuler(bone.rotation);
        bone.bindLocal.setProduct(translation, rotation);
        if (scaled) bone.bindScale = Vec3(scale(random), i % 5 == 0 ? -1.0f : 1.0f, scale(random));
    }
    return bones;
}

inline Quaternion turn(float ax, float ay, float az) {
    Quaternion q;
    q.setEuler(ax, ay, az);
    return q;
}

inline std::vector<Quaternion> randomTurns(uint32_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
    std::vector<Quaternion> turns(n);
    for (Quaternion& q : turns) q = turn(angle(random), angle(random), angle(random));
    return turns;
}

// Turns about one axis at a time by angles of either sign, quarter and half
// turns and none, with components of -0: matrices full of zeros of either
// sign, where a shortcut past the model's products would show.
inline std::vector<Quaternion> axisTurns(uint32_t n) {
    const float angles[] = {0.0f, -0.0f, 0.5f, -0.5f, 3.14159265f, -3.14159265f, 1.5707964f, -2.0f};
    std::vector<Quaternion> turns(n);
    for (uint32_t i = 0; i < n; ++i) {
        const float a = angles[i % 8];
        const uint32_t axis = (i / 8) % 3;
        turns[i] = turn(axis == 0 ? a : 0.0f, axis == 1 ? a : 0.0f, axis == 2 ? a : 0.0f);
        if (turns[i].x == 0.0f && i % 2) turns[i].x = -0.0f;
        if (turns[i].z == 0.0f && i % 3) turns[i].z = -0.0f;
    }
    return turns;
}

// n states of junk, so that a value a kernel does not write shows.
inline std::vector<BoneState> junkStates(uint32_t n) {
    std::vector<BoneState> states(n);
    for (BoneState& state : states) {
        std::memset(static_cast<void*>(&state), 0xde, sizeof(BoneState));
        state.dirty = false;
    }
    return states;
}

// The same bits, or both NaN (a NaN's payload is the processor's choice).
inline bool sameNumber(float a, float b) {
    return std::memcmp(&a, &b, 4) == 0 || (std::isnan(a) && std::isnan(b));
}

inline ::testing::AssertionResult sameNumbers(const float* a, const float* b, int count) {
    for (int i = 0; i < count; ++i)
        if (!sameNumber(a[i], b[i]))
            return ::testing::AssertionFailure() << "element " << i << ": " << b[i] << ", the model " << a[i];
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult sameMatrix(const Matrix4& model, const Matrix4& kernel) {
    return sameNumbers(model.m, kernel.m, 16);
}

}  // namespace bone_kernels
