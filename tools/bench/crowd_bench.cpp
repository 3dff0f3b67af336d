// Crowds: N instances of one character evaluated for one frame (sample,
// blend, pose, walk, skin) on T threads.
//
//   build-rel/tools/dravik-bench --benchmark_filter=Crowd
//
// Arguments: character (0 the imported walking man, 1 the demo fighter),
// instances, threads (0: every thread this process may run on). Each
// instance plays one of the character's clips from a phase of its own and
// moves one 60 Hz frame on per iteration; every tenth blends from another
// phase of its clip, as a cross-fade does. The time is wall-clock time of
// the whole frame (the threads work at once); per_instance is it divided by
// the instances. BM_CrowdLoop is the same frames without a Crowd: one
// cursor, pose and SkinDeformer per instance, updated one after the other
// as the animated models of the viewer are. BM_CrowdStores is one thread
// with the outputs' stores chosen by hand (1 cached, 2 streamed past the
// caches); BM_Crowd's "streamed" counter says which it took.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "characters/crowd_characters.h"
#include "crowd/crowd.h"
#include "crowd/crowd_stream.h"

namespace {

const float kFrame = 1000.0f / 60.0f;

CrowdCharacter* character(int which, std::string& reason) {
    static std::unique_ptr<CrowdCharacter> loaded[2];
    static std::string failure[2];
    std::unique_ptr<CrowdCharacter>& slot = loaded[which];
    if (!slot && failure[which].empty()) {
        std::unique_ptr<CrowdCharacter> c(new CrowdCharacter());
        const bool ok = which == 0 ? loadWalkingManCharacter(*c, failure[which]) : loadFighterCharacter(*c, failure[which]);
        if (ok) slot = std::move(c);
    }
    reason = failure[which];
    return slot.get();
}

// The phase of instance i, in ms, within a clip of duration ms.
float phaseOf(size_t i, float duration) { return duration > 0.0f ? std::fmod(37.0f * float(i), duration) : 0.0f; }

float advance(float t, float duration) {
    t += kFrame;
    return duration > 0.0f && t >= duration ? t - duration : t;
}

void reportCrowd(benchmark::State& state, size_t instances, unsigned threads) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(instances));
    state.counters["per_instance"] = benchmark::Counter(
        double(instances), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["threads"] = double(threads);
}

// One frame of n instances of character which at a time, on threads
// threads, storing the skins as stores says.
void runCrowd(benchmark::State& state, int which, size_t n, unsigned threads, CrowdStores stores) {
    std::string reason;
    CrowdCharacter* c = character(which, reason);
    if (!c) {
        state.SkipWithError(reason.c_str());
        return;
    }
    Crowd crowd(threads);
    crowd.setOutputStores(stores);
    for (size_t i = 0; i < n; ++i) {
        CrowdInstance& instance = crowd.add(&c->skeleton);
        const Animation* clip = c->clips[i % c->clips.size()].get();
        const bool fading = i % 10 == 9;
        instance.play(clip, fading ? clip : nullptr);
        instance.time = phaseOf(i, clip->duration);
        instance.fromTime = phaseOf(i + 7, clip->duration);
        instance.weight = fading ? 0.5f : 1.0f;
        instance.base.setTranslation(float(i % 100), 0.0f, float(i / 100));
    }
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            CrowdInstance& instance = crowd[i];
            const float duration = instance.clip()->duration;
            instance.time = advance(instance.time, duration);
            instance.fromTime = advance(instance.fromTime, duration);
        }
        crowd.evaluate();
        benchmark::ClobberMemory();
    }
    reportCrowd(state, n, crowd.threads());
    state.counters["streamed"] = crowd.streamsOutputs() ? 1.0 : 0.0;
}

// The crowd as it chooses its stores.
void BM_Crowd(benchmark::State& state) {
    runCrowd(state, int(state.range(0)), size_t(state.range(1)), unsigned(state.range(2)), CrowdStores::Automatic);
}

// One thread, with the stores chosen by hand (0 as the crowd chooses, 1
// cached, 2 streamed): what streaming gains or costs at each size.
void BM_CrowdStores(benchmark::State& state) {
    const CrowdStores stores[] = {CrowdStores::Automatic, CrowdStores::Cached, CrowdStores::Streamed};
    runCrowd(state, int(state.range(0)), size_t(state.range(1)), 1, stores[state.range(2)]);
}

// The same frames as today's per-model update does them, one model after
// the other, without the crowd code.
struct LoopModel {
    explicit LoopModel(Skeleton* skeleton) : pose(skeleton->boneCount), from(skeleton->boneCount), mesh(skeleton) {}
    AnimationCursor cursor, fromCursor;
    Pose pose, from;
    SkinDeformer mesh;
    const Animation* clip = nullptr;
    float time = 0.0f, fromTime = 0.0f, weight = 1.0f;
};

void BM_CrowdLoop(benchmark::State& state) {
    std::string reason;
    CrowdCharacter* c = character(int(state.range(0)), reason);
    if (!c) {
        state.SkipWithError(reason.c_str());
        return;
    }
    const size_t n = size_t(state.range(1));
    std::vector<std::unique_ptr<LoopModel>> models;
    for (size_t i = 0; i < n; ++i) {
        models.emplace_back(new LoopModel(&c->skeleton));
        LoopModel& m = *models.back();
        m.clip = c->clips[i % c->clips.size()].get();
        m.cursor.reset(*m.clip);
        m.fromCursor.reset(*m.clip);
        m.time = phaseOf(i, m.clip->duration);
        m.fromTime = phaseOf(i + 7, m.clip->duration);
        m.weight = i % 10 == 9 ? 0.5f : 1.0f;
    }
    for (auto _ : state) {
        for (std::unique_ptr<LoopModel>& model : models) {
            LoopModel& m = *model;
            m.time = advance(m.time, m.clip->duration);
            m.fromTime = advance(m.fromTime, m.clip->duration);
            m.clip->sample(m.time, m.cursor);
            if (m.weight < 1.0f) {
                m.clip->sample(m.fromTime, m.fromCursor);
                m.pose.blend(m.fromCursor.sampledPose(), m.cursor.sampledPose(), m.weight);
            } else {
                m.pose.assign(m.cursor.sampledPose());
            }
            m.mesh.applyPose(m.pose);
            m.mesh.deform();
        }
        benchmark::ClobberMemory();
    }
    reportCrowd(state, n, 1);
}

// What the memory takes: one walking man's outputs (3,273 positions and as
// many normals) copied from a scratch into each of n instances' arrays of
// their own, with ordinary stores (streamed 0) or streaming ones (1), one
// thread. Past the last-level cache this is the bandwidth a crowd's skins
// have for their outputs; per_instance is the time one instance's take.
void BM_CrowdOutputCopy(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    const bool streamed = state.range(1) != 0;
    const size_t floats = 2 * 3 * 3273;
    const std::vector<float> scratch(floats, 0.5f);
    std::vector<std::vector<float>> outputs(n, std::vector<float>(floats, 0.0f));
    for (auto _ : state) {
        for (std::vector<float>& out : outputs) {
            if (streamed)
                streamFloats(out.data(), scratch.data(), floats);
            else
                std::memcpy(out.data(), scratch.data(), sizeof(float) * floats);
        }
        if (streamed) streamFence();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n * floats * sizeof(float)));
    reportCrowd(state, n, 1);
}
BENCHMARK(BM_CrowdOutputCopy)
    ->ArgsProduct({{10, 100, 1000, 10000}, {0, 1}})
    ->ArgNames({"instances", "streamed"})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
// The same on several threads at once, each with 1,000 instances of its
// own: what the memory takes from all of them together (bytes_per_second
// is their sum).
BENCHMARK(BM_CrowdOutputCopy)
    ->ArgsProduct({{1000}, {0, 1}})
    ->ArgNames({"instances", "streamed"})
    ->Threads(2)
    ->Threads(4)
    ->Threads(7)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void crowdCases(benchmark::internal::Benchmark* b) {
    for (int64_t which : {0, 1})
        for (int64_t n : {1, 10, 100, 1000, 10000})
            for (int64_t threads : {1, 2, 4, 8, 0}) b->Args({which, n, threads});
    b->ArgNames({"character", "instances", "threads"})->UseRealTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_Crowd)->Apply(crowdCases);

void storesCases(benchmark::internal::Benchmark* b) {
    for (int64_t which : {0, 1})
        for (int64_t n : {10, 100, 300, 400, 1000, 10000})
            for (int64_t stores : {1, 2}) b->Args({which, n, stores});
    b->ArgNames({"character", "instances", "stores"})->UseRealTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_CrowdStores)->Apply(storesCases);

void loopCases(benchmark::internal::Benchmark* b) {
    for (int64_t which : {0, 1})
        for (int64_t n : {1, 10, 100, 1000, 10000}) b->Args({which, n});
    b->ArgNames({"character", "instances"})->UseRealTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_CrowdLoop)->Apply(loopCases);

}  // namespace
