// Animation sampling, slerp and ANIM loading.
//
//   taskset -c 3 build/tools/dravik-bench --benchmark_filter=Sampling
//       --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
//
// The figures: an animation of 20 or 200 bones, 100 rotation keys per bone
// and 100 translation keys, 33.3 ms apart (3.3 s long). Each bone turns
// smoothly, a few degrees between neighbouring keys, as captured motion
// does. Steady cases advance the time by one 60 Hz frame per sample, as the
// viewer does; random cases jump to a random time each sample, so every
// track's cursor walks a third of the track on average. per_bone is the time
// of one sample divided by the bone count. The slerp cases interpolate pairs
// of neighbouring keys of the 200-bone animation one by one (reference and
// fast) and in batches (the path sampling takes); per_slerp is the time of
// one. The load cases compare reading and parsing a large ANIM file with
// only reading its bytes. With repetitions, the _min rows are the fastest
// run, the figure least disturbed by other work on a shared machine.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "animation/animation.h"
#include "core/file_bytes.h"
#include "math/fast_slerp.h"
#include "math/quaternion.h"
#include "offline/anim_writer.h"
#include "characters/walking_man.h"

namespace {

const int kKeysPerTrack = 100;
const float kKeySpacing = 33.3f;
const float kFrame = 1000.0f / 60.0f;

AnimFile makeAnimation(uint32_t boneCount, int keysPerTrack) {
    std::mt19937 random(boneCount);
    std::uniform_real_distribution<float> step(-0.06f, 0.06f);
    AnimFile file;
    file.bones.resize(boneCount);
    for (uint32_t b = 0; b < boneCount; ++b) {
        AnimBoneRecord& bone = file.bones[b];
        bone.name = "bone" + std::to_string(b);
        float rx = 0.1f * float(b % 7), ry = 0.2f * float(b % 5), rz = -0.1f * float(b % 3);
        for (int k = 0; k < keysPerTrack; ++k) {
            bone.keys.push_back({kKeySpacing * float(k), rx, ry, rz});
            rx += step(random);
            ry += step(random);
            rz += step(random);
        }
    }
    for (int k = 0; k < keysPerTrack; ++k)
        file.translationKeys.push_back({kKeySpacing * float(k), 0.02f * float(k), 1.0f + 0.01f * std::sin(float(k)),
                                        0.005f * float(k)});
    return file;
}

// A file in the temporary folder, removed when the program ends.
class TempAnimFile {
public:
    explicit TempAnimFile(const AnimFile& file) {
        char pattern[] = "/tmp/dravik-bench-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0) close(fd);
        path_ = pattern;
        bytes_ = encodeAnim(file).size();
        if (fd < 0 || !writeAnim(path_, file)) std::fprintf(stderr, "cannot write %s\n", path_.c_str());
    }
    ~TempAnimFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }
    size_t bytes() const { return bytes_; }

private:
    std::string path_;
    size_t bytes_ = 0;
};

const TempAnimFile& animFile(uint32_t boneCount) {
    static TempAnimFile small(makeAnimation(20, kKeysPerTrack));
    static TempAnimFile large(makeAnimation(200, kKeysPerTrack));
    return boneCount == 20 ? small : large;
}

bool loadAnimation(uint32_t boneCount, Animation& anim, benchmark::State& state) {
    if (anim.loadFromFile(animFile(boneCount).path())) return true;
    state.SkipWithError("cannot load the animation");
    return false;
}

double fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

// The time per item as a counter: per_bone, per_slerp.
void setTimePer(benchmark::State& state, const char* name, double itemsPerIteration) {
    state.counters[name] = benchmark::Counter(double(state.iterations()) * itemsPerIteration,
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SamplingSteady(benchmark::State& state) {
    const uint32_t bones = uint32_t(state.range(0));
    Animation anim;
    if (!loadAnimation(bones, anim, state)) return;
    const float end = anim.duration;
    AnimationCursor cursor;
    cursor.reset(anim);
    float t = 0.0f;
    for (auto _ : state) {
        anim.sample(t, cursor);
        benchmark::DoNotOptimize(cursor.sampledPose().rotations());
        benchmark::ClobberMemory();
        t += kFrame;
        if (t > end) t = 0.0f;
    }
    setTimePer(state, "per_bone", bones);
}
BENCHMARK(SamplingSteady)->Arg(20)->Arg(200)->ComputeStatistics("min", fastest);

void SamplingRandom(benchmark::State& state) {
    const uint32_t bones = uint32_t(state.range(0));
    Animation anim;
    if (!loadAnimation(bones, anim, state)) return;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> when(0.0f, anim.duration);
    std::vector<float> times(4096);
    for (float& t : times) t = when(random);
    AnimationCursor cursor;
    cursor.reset(anim);
    size_t next = 0;
    for (auto _ : state) {
        anim.sample(times[next], cursor);
        benchmark::DoNotOptimize(cursor.sampledPose().rotations());
        benchmark::ClobberMemory();
        next = (next + 1) % times.size();
    }
    setTimePer(state, "per_bone", bones);
}
BENCHMARK(SamplingRandom)->Arg(20)->Arg(200)->ComputeStatistics("min", fastest);

// The imported walking man's walk (walking_man.h): 20 bones (the importer
// adds the root), its keys as the importer writes them, at steady (kFrame
// apart) or random times over the walk, as the cases above.
void samplingWalker(benchmark::State& state, bool steady) {
    Animation anim;
    if (!anim.loadFromFile(walkingManFile(kWalkingManWalkFile))) {
        state.SkipWithError(("cannot load " + walkingManFile(kWalkingManWalkFile)).c_str());
        return;
    }
    std::mt19937 random(5);
    std::uniform_real_distribution<float> when(0.0f, anim.duration);
    std::vector<float> times(4096);
    for (size_t i = 0; i < times.size(); ++i) times[i] = steady ? std::fmod(kFrame * float(i), anim.duration) : when(random);
    AnimationCursor cursor;
    cursor.reset(anim);
    size_t next = 0;
    for (auto _ : state) {
        anim.sample(times[next], cursor);
        benchmark::DoNotOptimize(cursor.sampledPose().rotations());
        benchmark::ClobberMemory();
        next = (next + 1) % times.size();
    }
    setTimePer(state, "per_bone", anim.boneCount);
}
void SamplingSteadyWalker(benchmark::State& state) { samplingWalker(state, true); }
void SamplingRandomWalker(benchmark::State& state) { samplingWalker(state, false); }
BENCHMARK(SamplingSteadyWalker)->ComputeStatistics("min", fastest);
BENCHMARK(SamplingRandomWalker)->ComputeStatistics("min", fastest);

// KeyTrack::value with Quaternion::slerp in place of the fast weights.
Quaternion referenceValue(const KeyTrack<Quaternion>& track, const TrackCursor& cursor) {
    const KeyTrack<Quaternion>::Blend blend = track.blendAt(cursor);
    if (!blend.a) return Quaternion();
    if (!blend.b) return *blend.a;
    Quaternion q;
    q.slerp(*blend.a, *blend.b, blend.u);
    return q;
}

// The steady case again with the library-based slerp, the reference the
// fast weights replace: seek as sample does, then Quaternion::slerp.
void SamplingSteadyReferenceSlerp(benchmark::State& state) {
    const uint32_t bones = uint32_t(state.range(0));
    Animation anim;
    if (!loadAnimation(bones, anim, state)) return;
    const float end = anim.duration;
    std::vector<Quaternion> out(bones);
    std::vector<TrackCursor> cursors(bones);
    float t = 0.0f;
    for (auto _ : state) {
        for (uint32_t i = 0; i < bones; ++i) {
            const KeyTrack<Quaternion>& track = anim.boneTracks[i];
            track.seek(t, cursors[i]);
            out[i] = referenceValue(track, cursors[i]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        t += kFrame;
        if (t > end) t = 0.0f;
    }
    setTimePer(state, "per_bone", bones);
}
BENCHMARK(SamplingSteadyReferenceSlerp)->Arg(20)->Arg(200)->ComputeStatistics("min", fastest);

// Slerp alone over neighbouring keys of the animation, reference and fast.
struct SlerpInputs {
    std::vector<Quaternion> a, b;
    std::vector<float> t;
};

const SlerpInputs& slerpInputs() {
    static const SlerpInputs inputs = [] {
        SlerpInputs in;
        Animation anim;
        anim.loadFromFile(animFile(200).path());
        std::mt19937 random(9);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (const KeyTrack<Quaternion>& track : anim.boneTracks)
            for (uint32_t k = 0; k + 1 < track.keyCount(); k += 9) {
                in.a.push_back(track.values[k]);
                in.b.push_back(track.values[k + 1]);
                in.t.push_back(u(random));
            }
        return in;
    }();
    return inputs;
}

void SamplingSlerpReference(benchmark::State& state) {
    const SlerpInputs& in = slerpInputs();
    std::vector<Quaternion> out(in.a.size());
    for (auto _ : state) {
        for (size_t i = 0; i < out.size(); ++i) out[i].slerp(in.a[i], in.b[i], in.t[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setTimePer(state, "per_slerp", double(out.size()));
}
BENCHMARK(SamplingSlerpReference)->ComputeStatistics("min", fastest);

void SamplingSlerpFast(benchmark::State& state) {
    const SlerpInputs& in = slerpInputs();
    std::vector<Quaternion> out(in.a.size());
    for (auto _ : state) {
        for (size_t i = 0; i < out.size(); ++i) out[i] = fastSlerp(in.a[i], in.b[i], in.t[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setTimePer(state, "per_slerp", double(out.size()));
}
BENCHMARK(SamplingSlerpFast)->ComputeStatistics("min", fastest);

void SamplingSlerpFastBatch(benchmark::State& state) {
    const SlerpInputs& in = slerpInputs();
    std::vector<Quaternion> out(in.a.size());
    std::vector<SlerpTask> tasks(in.a.size());
    for (size_t i = 0; i < tasks.size(); ++i) tasks[i] = SlerpTask{&in.a[i], &in.b[i], in.t[i], &out[i]};
    for (auto _ : state) {
        fastSlerpTasks(tasks.data(), tasks.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setTimePer(state, "per_slerp", double(out.size()));
}
BENCHMARK(SamplingSlerpFastBatch)->ComputeStatistics("min", fastest);

// A large file: 200 bones with 2000 keys each (about 6.4 MB).
const TempAnimFile& largeFile() {
    static TempAnimFile file(makeAnimation(200, 2000));
    return file;
}

void SamplingLoadLargeFile(benchmark::State& state) {
    const TempAnimFile& file = largeFile();
    for (auto _ : state) {
        Animation anim;
        if (!anim.loadFromFile(file.path())) {
            state.SkipWithError("cannot load the animation");
            return;
        }
        benchmark::DoNotOptimize(anim.duration);
    }
    state.counters["file_MB"] = double(file.bytes()) / 1e6;
}
BENCHMARK(SamplingLoadLargeFile)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void SamplingReadLargeFileBytes(benchmark::State& state) {
    const TempAnimFile& file = largeFile();
    for (auto _ : state) {
        // The very read the loader does.
        FileBytes bytes;
        if (!readFileBytes(file.path(), bytes)) {
            state.SkipWithError("cannot read the file");
            return;
        }
        benchmark::DoNotOptimize(bytes.data.get());
    }
    state.counters["file_MB"] = double(file.bytes()) / 1e6;
}
BENCHMARK(SamplingReadLargeFileBytes)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

}  // namespace
