#include "bake/figure.h"

#include "math/matrix4.h"

namespace bake {

const std::array<BoneDef, kBoneCount>& figureBones() {
    static const std::array<BoneDef, kBoneCount> bones = {{
        {"root", -1, {0.0, 0.0, 0.0}},
        {"pelvis", kRoot, {0.0, 1.0, 0.0}},
        {"spine", kPelvis, {0.0, 1.10, -0.01}},
        {"chest", kSpine, {0.0, 1.28, -0.015}},
        {"neck", kChest, {0.0, 1.49, -0.02}},
        {"head", kNeck, {0.0, 1.585, -0.005}},
        {"clavicle_l", kChest, {0.03, 1.435, -0.005}},
        {"upperarm_l", kClavicleL, {0.20, 1.445, -0.02}},
        {"forearm_l", kUpperArmL, {0.232, 1.12, -0.03}},
        {"hand_l", kForearmL, {0.252, 0.86, -0.005}},
        {"clavicle_r", kChest, {-0.03, 1.435, -0.005}},
        {"upperarm_r", kClavicleR, {-0.20, 1.445, -0.02}},
        {"forearm_r", kUpperArmR, {-0.232, 1.12, -0.03}},
        {"hand_r", kForearmR, {-0.252, 0.86, -0.005}},
        {"thigh_l", kPelvis, {0.09, 0.955, 0.0}},
        {"shin_l", kThighL, {0.095, 0.513, 0.012}},
        {"foot_l", kShinL, {0.10, kAnkleHeight, -0.01}},
        {"thigh_r", kPelvis, {-0.09, 0.955, 0.0}},
        {"shin_r", kThighR, {-0.095, 0.513, 0.012}},
        {"foot_r", kShinR, {-0.10, kAnkleHeight, -0.01}},
    }};
    return bones;
}

V3 bindOffset(int b) {
    const BoneDef& bone = figureBones()[b];
    if (bone.parent < 0) return {0.0, 0.0, 0.0};
    return bone.joint - figureBones()[bone.parent].joint;
}

void fillSkeletonBones(SkelFile& file) {
    file.bones.clear();
    // The inverse bind matrices are computed with the runtime's own matrix
    // type, in the order the loader derives the bind pose (parents first,
    // translation then Euler rotation), so they invert exactly what it builds.
    std::array<Matrix4, kBoneCount> world;
    for (int b = 0; b < kBoneCount; ++b) {
        const BoneDef& def = figureBones()[b];
        const V3 offset = bindOffset(b);
        SkelBoneRecord record;
        record.name = def.name;
        record.position = {static_cast<float>(offset.x), static_cast<float>(offset.y), static_cast<float>(offset.z)};
        record.rotation = {0.0f, 0.0f, 0.0f};
        record.parent = def.parent;

        Matrix4 local;
        local.setTranslation(record.position[0], record.position[1], record.position[2]);
        if (def.parent < 0) local.setIdentity();
        if (def.parent < 0) world[b] = local;
        else world[b].setProduct(world[def.parent], local);

        // Rigid inverse: the bind rotations are the identity, so the inverse
        // is the negated translation.
        Matrix4 inverse;
        inverse.setTranslation(-world[b].m[3], -world[b].m[7], -world[b].m[11]);
        record.inverseBindColumnMajor = toColumnMajor(inverse.m);
        file.bones.push_back(record);
    }
}

}  // namespace bake
