#include "skeleton/pose.h"

#include "math/fast_slerp.h"

void Pose::setRotation(uint32_t i, const Quaternion& q) {
    if (i < boneRotations.size()) boneRotations[i] = q;
}

Quaternion Pose::rotation(uint32_t i) const { return i < boneRotations.size() ? boneRotations[i] : Quaternion(); }

void Pose::blend(const Pose& from, const Pose& to, float f) {
    const uint32_t n = from.boneCount();
    if (n != to.boneCount()) return;
    if (boneRotations.size() != n) boneRotations.resize(n);
    // The rotations go through the batched fast slerp that sampling uses,
    // several independent interpolations in flight at once; each result has
    // the bits fastSlerp gives it alone. A task's output may be its own
    // input (this pose blended from itself), never another task's.
    const Quaternion* a = from.rotations();
    const Quaternion* b = to.rotations();
    Quaternion* out = boneRotations.data();
    const size_t kBatch = 16;
    SlerpTask tasks[kBatch];
    for (uint32_t first = 0; first < n; first += kBatch) {
        const size_t count = n - first < kBatch ? n - first : kBatch;
        for (size_t k = 0; k < count; ++k) tasks[k] = SlerpTask{&a[first + k], &b[first + k], f, &out[first + k]};
        fastSlerpTasks(tasks, count);
    }
    rootTranslation_.lerp(from.rootTranslation_, to.rootTranslation_, f);
    rootHeading_ = fastSlerp(from.rootHeading_, to.rootHeading_, f);
    rootHeight_ = (1.0f - f) * from.rootHeight_ + f * to.rootHeight_;
}
