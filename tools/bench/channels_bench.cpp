// The cost of translation and scale tracks: sampling them into the pose's
// bone channels, and the pose and walk that compose them.
//
//   taskset -c 3 build/tools/dravik-bench --benchmark_filter=Channels
//       --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
//
// ChannelsSampleSteady: the animation of SamplingSteady (20 or 200 bones,
// 100 rotation keys per bone, 33.3 ms apart) with a translation and a scale
// track of 100 keys on every bone but the root; one 60 Hz frame per sample.
// Compare with SamplingSteady. ChannelsPoseWalk: applyPose + deform on a
// skeleton without skin (a binary tree, as BM_PoseWalk's) with a translation
// and a scale on every bone but the root, with the walk this processor
// picks; ChannelsPoseWalkReference the same with the scalar reference
// products. The same skeleton and rotations with fewer channels, so that a
// clip's cost is read against the same clip without its scale tracks (or
// without any channels): ChannelsPoseWalkRotations (no channels, the
// rotations-only path), ChannelsPoseWalkTranslations (a translation on every
// bone but the root), ChannelsPoseWalkScales (a scale on every bone but the
// root). per_bone is the time of one iteration divided by the bone count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "animation/animation.h"
#include "offline/anim_writer.h"
#include "offline/skel_writer.h"
#include "skeleton/pose.h"
#include "skeleton/skeleton.h"
#include "skeleton/skin_deformer.h"

namespace {

const int kKeys = 100;
const float kSpacing = 33.3f;
const float kFrame = 1000.0f / 60.0f;

double fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

void setPerBone(benchmark::State& state, uint32_t bones) {
    state.counters["per_bone"] =
        benchmark::Counter(double(bones), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::string channelAnimation(uint32_t boneCount) {
    AnimFile file;
    file.bones.resize(boneCount);
    for (uint32_t b = 0; b < boneCount; ++b) {
        AnimBoneRecord& bone = file.bones[b];
        bone.name = "bone" + std::to_string(b);
        for (int k = 0; k < kKeys; ++k)
            bone.keys.push_back({kSpacing * float(k), 0.01f * float(k % 7), 0.02f * float(b % 5), -0.01f * float(k % 3)});
        if (b == 0) continue;
        AnimVec3Track translation{int32_t(b), {}}, scale{int32_t(b), {}};
        for (int k = 0; k < kKeys; ++k) {
            const float wave = std::sin(0.1f * float(k + int(b)));
            translation.keys.push_back({kSpacing * float(k), 0.01f * wave, 0.1f + 0.01f * wave, 0.0f});
            scale.keys.push_back({kSpacing * float(k), 1.0f + 0.1f * wave, 1.0f, 1.0f - 0.05f * wave});
        }
        file.translationTracks.push_back(translation);
        file.scaleTracks.push_back(scale);
    }
    for (int k = 0; k < kKeys; ++k) file.translationKeys.push_back({kSpacing * float(k), 0.0f, 1.0f, 0.01f * float(k)});
    return encodeAnim(file);
}

void ChannelsSampleSteady(benchmark::State& state) {
    const uint32_t bones = uint32_t(state.range(0));
    const std::string bytes = channelAnimation(bones);
    Animation anim;
    if (!anim.loadFromMemory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
        state.SkipWithError("cannot load the animation");
        return;
    }
    AnimationCursor cursor;
    cursor.reset(anim);
    float t = 0.0f;
    for (auto _ : state) {
        anim.sample(t, cursor);
        benchmark::DoNotOptimize(cursor.sampledPose().boneTranslations());
        benchmark::ClobberMemory();
        t += kFrame;
        if (t > anim.duration) t = 0.0f;
    }
    setPerBone(state, bones);
}
BENCHMARK(ChannelsSampleSteady)->Arg(20)->Arg(200)->ComputeStatistics("min", fastest);

// The channels a case gives every bone but the root, PoseChannel flags.
void poseWalk(benchmark::State& state, bool reference, uint8_t channels) {
    const uint32_t boneCount = uint32_t(state.range(0));
    SkelFile file;
    file.bones.resize(boneCount);
    for (uint32_t i = 0; i < boneCount; ++i) {
        SkelBoneRecord& bone = file.bones[i];
        bone.name = "bone" + std::to_string(i);
        bone.parent = i == 0 ? -1 : int32_t((i - 1) / 2);
        bone.position = {0.02f * float(i % 3), 0.1f, (i % 2 ? 0.05f : -0.05f)};
        bone.rotation = {0.01f * float(i % 5), 0.02f * float(i % 7), 0.03f * float(i % 3)};
    }
    setInverseBindsFromBindPose(file);
    const std::string bytes = encodeSkel(file);
    Skeleton skeleton;
    skeleton.loadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    SkinDeformer mesh(&skeleton);
    if (reference) mesh.setSkinKernel(SkinKernel::Reference);
    Pose pose(boneCount);
    for (uint32_t i = 0; i < boneCount; ++i) {
        Quaternion q;
        q.setEuler(0.01f * float(i % 11), 0.02f * float(i % 13), -0.015f * float(i % 5));
        pose.setRotation(i, q);
        if (i == 0) continue;
        if (channels & kPoseTranslation) pose.setBoneTranslation(i, Vec3(0.01f, 0.1f + 0.001f * float(i % 9), 0.0f));
        if (channels & kPoseScale) pose.setBoneScale(i, Vec3(1.0f + 0.01f * float(i % 3), 1.0f, 0.99f));
    }
    for (auto _ : state) {
        mesh.applyPose(pose);
        mesh.deform();
        benchmark::DoNotOptimize(mesh.boneStates.data());
        benchmark::ClobberMemory();
    }
    setPerBone(state, boneCount);
}

const uint8_t kBothChannels = kPoseTranslation | kPoseScale;
void ChannelsPoseWalk(benchmark::State& state) { poseWalk(state, false, kBothChannels); }
void ChannelsPoseWalkReference(benchmark::State& state) { poseWalk(state, true, kBothChannels); }
void ChannelsPoseWalkRotations(benchmark::State& state) { poseWalk(state, false, 0); }
void ChannelsPoseWalkTranslations(benchmark::State& state) { poseWalk(state, false, kPoseTranslation); }
void ChannelsPoseWalkScales(benchmark::State& state) { poseWalk(state, false, kPoseScale); }
BENCHMARK(ChannelsPoseWalk)->Arg(20)->Arg(60)->Arg(250)->ComputeStatistics("min", fastest);
BENCHMARK(ChannelsPoseWalkReference)->Arg(20)->Arg(60)->Arg(250)->ComputeStatistics("min", fastest);
BENCHMARK(ChannelsPoseWalkRotations)->Arg(20)->Arg(60)->Arg(250)->ComputeStatistics("min", fastest);
BENCHMARK(ChannelsPoseWalkTranslations)->Arg(20)->Arg(60)->Arg(250)->ComputeStatistics("min", fastest);
BENCHMARK(ChannelsPoseWalkScales)->Arg(20)->Arg(60)->Arg(250)->ComputeStatistics("min", fastest);

}  // namespace
