// Morph targets under the skin: the weighted deltas added to the bind shape,
// then the skin, every frame with new weights and a new pose.
//
//   taskset -c 2 build-rel/tools/dravik-bench --benchmark_filter='Morph'
//
// The figure: 10,000 vertices on a tube of 30 bones, four influences each,
// one normal per vertex. Dense (first argument 0): 8 targets, each moving
// every vertex and normal, 2 of them weighted. Sparse (1): 50 targets, each
// moving one patch of 400 vertices (4%), 4 of them weighted. The None case
// is the same figure without targets; Idle carries the targets with every
// weight 0 (what a skin whose clip leaves them alone pays).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "offline/skel_writer.h"
#include "skeleton/morph_blend.h"
#include "skeleton/pose.h"
#include "skeleton/skeleton.h"
#include "skeleton/skin_deformer.h"

namespace {

constexpr uint32_t kBones = 30, kVertices = 10000, kColumns = 100;

SkelFile tube() {
    SkelFile file;
    file.bones.resize(kBones);
    for (uint32_t i = 0; i < kBones; ++i) {
        file.bones[i].name = "bone" + std::to_string(i);
        file.bones[i].parent = int32_t(i) - 1;
        file.bones[i].position = {0.0f, i == 0 ? 0.0f : 0.1f, 0.0f};
        file.bones[i].rotation = {0.01f * float(i % 5), 0.02f * float(i % 7), 0.03f * float(i % 3)};
    }
    setInverseBindsFromBindPose(file);
    const uint32_t rows = kVertices / kColumns;
    file.vertices.resize(kVertices);
    for (uint32_t v = 0; v < kVertices; ++v) {
        const uint32_t row = v / kColumns, column = v % kColumns;
        const float angle = 6.2831853f * float(column) / float(kColumns);
        SkelVertexRecord& vertex = file.vertices[v];
        vertex.position = {0.3f * std::cos(angle), 3.0f * float(row) / float(rows), 0.3f * std::sin(angle)};
        const uint32_t band = v * kBones / kVertices;
        vertex.bones = {int32_t(band), int32_t((band + 1) % kBones), int32_t((band + 2) % kBones),
                        int32_t((band + 3) % kBones)};
        vertex.weights = {0.5f, 0.25f, 0.125f, 0.125f};
        file.normals.push_back({std::cos(angle), 0.0f, std::sin(angle)});
    }
    file.texCoords = {{0.0f, 0.0f}};
    for (uint32_t row = 0; row + 1 < rows; ++row)
        for (uint32_t column = 0; column + 1 < kColumns; ++column) {
            const uint32_t a = row * kColumns + column, b = a + 1, c = a + kColumns, d = c + 1;
            file.triangles.push_back({{a, b, c}, {a, b, c}, {0, 0, 0}});
            file.triangles.push_back({{b, d, c}, {b, d, c}, {0, 0, 0}});
        }
    return file;
}

std::vector<MorphTarget> targets(bool sparse) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> delta(-0.05f, 0.05f);
    const uint32_t count = sparse ? 50 : 8, patch = 400;
    std::vector<MorphTarget> out(count);
    for (uint32_t t = 0; t < count; ++t) {
        for (MorphDeltas* d : {&out[t].positions, &out[t].normals}) {
            d->dense = !sparse;
            const uint32_t first = sparse ? (t * 197) % (kVertices - patch) : 0;
            const uint32_t n = sparse ? patch : kVertices;
            for (uint32_t e = first; e < first + n; ++e) {
                if (sparse) d->indices.push_back(e);
                d->deltas.emplace_back(delta(random), delta(random), delta(random));
            }
        }
        out[t].name = "shape" + std::to_string(t);
    }
    return out;
}

Pose pose() {
    Pose p(kBones);
    for (uint32_t i = 0; i < kBones; ++i) {
        Quaternion q;
        q.setEuler(0.1f * float(i % 4), 0.05f * float(i % 3), -0.07f * float(i % 5));
        p.setRotation(i, q);
    }
    p.setRootHeight(0.25f);
    return p;
}

// 0: no targets, 1: 8 dense, 2: 50 sparse. Built once and kept.
Skeleton& figure(int kind) {
    static std::unique_ptr<Skeleton> figures[3];
    std::unique_ptr<Skeleton>& slot = figures[kind];
    if (!slot) {
        slot.reset(new Skeleton());
        const std::string bytes = encodeSkel(tube());
        slot->loadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        std::string reason;
        if (kind > 0) slot->setMorphTargets(targets(kind == 2), reason);
    }
    return *slot;
}

// Arguments: figure kind, active targets.
void morphedDeform(benchmark::State& state, SkinKernel kernel) {
    Skeleton& skeleton = figure(int(state.range(0)));
    const uint32_t active = uint32_t(state.range(1));
    if (!skinKernelAvailable(kernel)) {
        state.SkipWithError("kernel not available on this processor");
        return;
    }
    SkinDeformer mesh(&skeleton);
    mesh.setSkinKernel(kernel);
    const Pose p = pose();
    const uint32_t targetCount = mesh.morphTargetCount();
    uint32_t frame = 0;
    for (auto _ : state) {
        // New weights every frame on `active` targets spread over the list,
        // as an animated face changes them.
        // (after applyPose, which sets every weight to the pose's or the default).
        ++frame;
        mesh.applyPose(p);
        for (uint32_t a = 0; a < active && targetCount > 0; ++a)
            mesh.setMorphWeight(a * targetCount / active, 0.25f + 0.5f * float((frame + a) % 8) / 8.0f);
        mesh.deform();
        benchmark::DoNotOptimize(mesh.deformedPositions.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * skeleton.vertexCount);
}

void BM_MorphSkin(benchmark::State& state) { morphedDeform(state, bestSkinKernel()); }
void BM_MorphSkinReference(benchmark::State& state) { morphedDeform(state, SkinKernel::Reference); }

void morphCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"targets", "active"})
        ->Args({0, 0})   // None: no targets
        ->Args({1, 0})   // Idle: 8 dense targets, all at 0
        ->Args({1, 2})   // 8 dense, 2 active
        ->Args({2, 0})   // Idle: 50 sparse targets, all at 0
        ->Args({2, 4})   // 50 sparse, 4 active
        ->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_MorphSkin)->Apply(morphCases);
BENCHMARK(BM_MorphSkinReference)->Apply(morphCases);

// The blend alone: the plain model over every element against the fast
// loop's restore-and-add over the targets' elements, 2 of 8 dense targets
// or 4 of 50 sparse ones weighted.
void BM_MorphBlendReference(benchmark::State& state) {
    const Skeleton& skeleton = figure(int(state.range(0)));
    const SkinMorphs& morphs = skeleton.morphs();
    const uint32_t count = uint32_t(morphs.targets.size()), active = uint32_t(state.range(1));
    std::vector<float> weights(count, 0.0f);
    std::vector<Vec3> positions(skeleton.vertexCount), normals(skeleton.normalCount);
    uint32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        for (uint32_t a = 0; a < active; ++a) weights[a * count / active] = 0.25f + 0.0625f * float(frame % 8);
        morphBlendReference(morphs.targets.data(), count, weights.data(), morphs.bindPositions.data(),
                            skeleton.vertexCount, morphs.bindNormals.data(), skeleton.normalCount, positions.data(),
                            normals.data());
        benchmark::DoNotOptimize(positions.data());
        benchmark::ClobberMemory();
    }
}
void BM_MorphBlendFast(benchmark::State& state) {
    const Skeleton& skeleton = figure(int(state.range(0)));
    const SkinMorphs& morphs = skeleton.morphs();
    const uint32_t count = uint32_t(morphs.targets.size()), active = uint32_t(state.range(1));
    std::vector<Vec3> positions = morphs.bindPositions, normals = morphs.bindNormals;
    uint32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        for (uint32_t a = 0; a < active; ++a) {
            const MorphTarget& t = morphs.targets[a * count / active];
            morphRestore(t.positions, morphs.bindPositions.data(), positions.data());
            morphRestore(t.normals, morphs.bindNormals.data(), normals.data());
        }
        for (uint32_t a = 0; a < active; ++a) {
            const MorphTarget& t = morphs.targets[a * count / active];
            const float w = 0.25f + 0.0625f * float(frame % 8);
            morphAdd(t.positions, w, positions.data());
            morphAdd(t.normals, w, normals.data());
        }
        benchmark::DoNotOptimize(positions.data());
        benchmark::ClobberMemory();
    }
}
void blendCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"targets", "active"})->Args({1, 2})->Args({2, 4})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_MorphBlendReference)->Apply(blendCases);
BENCHMARK(BM_MorphBlendFast)->Apply(blendCases);

}  // namespace
