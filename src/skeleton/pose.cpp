#include "skeleton/pose.h"

void Pose::setRotation(uint32_t i, const Quaternion& q) {
    if (i < boneRotations.size()) boneRotations[i] = q;
}

Quaternion Pose::rotation(uint32_t i) const { return i < boneRotations.size() ? boneRotations[i] : Quaternion(); }

void Pose::blend(const Pose& from, const Pose& to, float f) {
    const uint32_t n = from.boneCount();
    if (n != to.boneCount()) return;
    if (boneRotations.size() != n) boneRotations.resize(n);
    const Quaternion* a = from.rotations();
    const Quaternion* b = to.rotations();
    Quaternion* out = boneRotations.data();
    for (uint32_t i = 0; i < n; ++i) out[i].slerp(a[i], b[i], f);
    rootTranslation_.lerp(from.rootTranslation_, to.rootTranslation_, f);
    rootHeading_.slerp(from.rootHeading_, to.rootHeading_, f);
    rootHeight_ = (1.0f - f) * from.rootHeight_ + f * to.rootHeight_;
}
