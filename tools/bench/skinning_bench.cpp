// Skinning, pose and hierarchy walk, and SKEL loading.
//
//   taskset -c 2 build/tools/dravik-bench --benchmark_filter='Skin|Walk|Skel'
//
// The figures: a tree of bones with a grid skin in bands along it, one
// normal and one texture coordinate per vertex, two triangles per grid cell.
// Each vertex has four influences (two in the small figure). Banded (last argument 0): a vertex is
// weighted to the four bones of its band, as a painted character mostly is,
// so stretches of vertices share one bone list. Scattered (1): four bones
// drawn at random per vertex, no two neighbours alike; the worst case for
// the packed loops. Deform cases pose every bone each iteration
// (applyPose + deform), so the whole skin is re-blended, as in every
// animated frame.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>

#include <GL/gl.h>
#include <time.h>

#include "bake/skin_mesh.h"
#include "offscreen/offscreen_gl.h"
#include "render/skinned_mesh.h"
#include "core/file_bytes.h"
#include "offline/skel_writer.h"
#include "skeleton/pose.h"
#include "skeleton/skeleton.h"
#include "skeleton/skin_deformer.h"
#include "characters/walking_man.h"

namespace {

SkelFile makeFigure(uint32_t boneCount, uint32_t vertexCount, uint32_t influences, bool scattered) {
    std::mt19937 random(5);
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
    const uint32_t columns = 250;
    const uint32_t rows = (vertexCount + columns - 1) / columns;
    file.vertices.resize(vertexCount);
    file.normals.resize(vertexCount);
    file.texCoords.resize(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v) {
        const uint32_t row = v / columns, column = v % columns;
        SkelVertexRecord& vertex = file.vertices[v];
        const float angle = 6.2831853f * float(column) / float(columns);
        vertex.position = {0.3f * std::cos(angle), 2.0f * float(row) / float(rows), 0.3f * std::sin(angle)};
        const uint32_t band = uint32_t(uint64_t(v) * boneCount / vertexCount);
        float left = 1.0f;
        for (uint32_t j = 0; j < influences; ++j) {
            int32_t bone = int32_t((band + j) % boneCount);
            if (scattered) {
                do bone = int32_t(random() % boneCount);
                while (std::find(vertex.bones.begin(), vertex.bones.end(), bone) != vertex.bones.end());
            }
            vertex.bones.push_back(bone);
            const float w = j + 1 == influences ? left : left * 0.5f;
            vertex.weights.push_back(w);
            left -= w;
        }
        file.normals[v] = {std::cos(angle), 0.0f, std::sin(angle)};
        file.texCoords[v] = {float(column) / float(columns), float(row) / float(rows)};
    }
    for (uint32_t row = 0; row + 1 < rows; ++row)
        for (uint32_t column = 0; column + 1 < columns; ++column) {
            const uint32_t a = row * columns + column, b = a + 1, c = a + columns, d = c + 1;
            if (d >= vertexCount) continue;
            file.triangles.push_back({{a, b, c}, {a, b, c}, {a, b, c}});
            file.triangles.push_back({{b, d, c}, {b, d, c}, {b, d, c}});
        }
    return file;
}

Pose makePose(uint32_t boneCount) {
    Pose pose(boneCount);
    for (uint32_t i = 0; i < boneCount; ++i) {
        Quaternion q;
        q.setEuler(0.1f * float(i % 4), 0.05f * float(i % 3), -0.07f * float(i % 5));
        pose.setRotation(i, q);
    }
    pose.setRootHeight(0.25f);
    return pose;
}

// A SKEL file in a temporary folder for the life of the process.
class TempSkel {
public:
    explicit TempSkel(const SkelFile& file) {
        char pattern[] = "/tmp/dravik-bench-XXXXXX";
        if (mkdtemp(pattern)) folder_ = pattern;
        path_ = folder_ + "/figure.skel";
        if (folder_.empty() || !writeSkel(path_, file)) path_.clear();
    }
    ~TempSkel() {
        if (!path_.empty()) std::remove(path_.c_str());
        if (!folder_.empty()) rmdir(folder_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

struct Figure {
    Skeleton skeleton;
    Pose pose;
    uint64_t influences = 0;
};

void finishFigure(Figure& f, const std::string& bytes) {
    f.skeleton.loadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    f.pose = makePose(f.skeleton.boneCount);
    for (const SkinVertex& v : f.skeleton.vertices) f.influences += v.influenceCount;
}

// Built once per shape and kept: loading 100,000 vertices per case would
// dominate the run.
Figure& figure(uint32_t boneCount, uint32_t vertexCount, uint32_t influences, bool scattered) {
    static std::map<std::tuple<uint32_t, uint32_t, uint32_t, bool>, std::unique_ptr<Figure>> figures;
    std::unique_ptr<Figure>& slot = figures[std::make_tuple(boneCount, vertexCount, influences, scattered)];
    if (!slot) {
        slot.reset(new Figure());
        finishFigure(*slot, encodeSkel(makeFigure(boneCount, vertexCount, influences, scattered)));
    }
    return *slot;
}

// The demo fighter as the baker writes it.
Figure& fighter() {
    static std::unique_ptr<Figure> f;
    if (!f) {
        f.reset(new Figure());
        finishFigure(*f, encodeSkel(bake::buildFighterSkel()));
    }
    return *f;
}

Figure* walker(std::string& reason) {
    static std::unique_ptr<Figure> f;
    static std::string failure;
    if (!f && failure.empty()) {
        std::string skeleton, unused;
        if (readWalkingMan(skeleton, unused, failure)) {
            f.reset(new Figure());
            finishFigure(*f, skeleton);
        }
    }
    reason = failure;
    return f.get();
}

void reportSkin(benchmark::State& state, const Figure& f) {
    state.SetItemsProcessed(int64_t(state.iterations()) * f.skeleton.vertexCount);
    // Time per vertex (position and its normals) and per vertex influence.
    state.counters["per_vertex"] = benchmark::Counter(
        double(f.skeleton.vertexCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["per_influence"] = benchmark::Counter(
        double(f.influences), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void deformFigure(benchmark::State& state, Figure& f, SkinKernel kernel) {
    if (!skinKernelAvailable(kernel)) {
        state.SkipWithError("kernel not available on this processor");
        return;
    }
    SkinDeformer mesh(&f.skeleton);
    mesh.setSkinKernel(kernel);
    for (auto _ : state) {
        mesh.applyPose(f.pose);
        mesh.deform();
        benchmark::DoNotOptimize(mesh.deformedPositions.data());
        benchmark::ClobberMemory();
    }
    reportSkin(state, f);
}

void deformCase(benchmark::State& state, SkinKernel kernel) {
    Figure& f = figure(uint32_t(state.range(0)), uint32_t(state.range(1)), uint32_t(state.range(2)),
                       state.range(3) != 0);
    deformFigure(state, f, kernel);
}

// applyPose + deform with the loop deform picks on this processor.
void BM_SkinDeform(benchmark::State& state) { deformCase(state, bestSkinKernel()); }
// The same with the plain per-vertex reference loop.
void BM_SkinDeformReference(benchmark::State& state) { deformCase(state, SkinKernel::Reference); }
// The same with the four-lane fallback.
void BM_SkinDeformSse2(benchmark::State& state) { deformCase(state, SkinKernel::Sse2); }

// Arguments: bones, vertices, influences per vertex, scattered.
void figures(benchmark::internal::Benchmark* b) {
    b->Args({60, 100000, 4, 0})->Args({60, 100000, 4, 1})->Args({20, 2000, 2, 0})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_SkinDeform)->Apply(figures);
BENCHMARK(BM_SkinDeformReference)->Apply(figures);
BENCHMARK(BM_SkinDeformSse2)->Apply(figures);

// The demo fighter: 2,912 vertices, most with one influence.
void BM_SkinFighter(benchmark::State& state) { deformFigure(state, fighter(), bestSkinKernel()); }
void BM_SkinFighterReference(benchmark::State& state) { deformFigure(state, fighter(), SkinKernel::Reference); }
void BM_SkinFighterSse2(benchmark::State& state) { deformFigure(state, fighter(), SkinKernel::Sse2); }
BENCHMARK(BM_SkinFighter)->Unit(benchmark::kMicrosecond);

// The imported walking man (walking_man.h): up to four influences.
void walkerCase(benchmark::State& state, SkinKernel kernel) {
    std::string reason;
    Figure* f = walker(reason);
    if (!f) {
        state.SkipWithError(reason.c_str());
        return;
    }
    deformFigure(state, *f, kernel);
}
void BM_SkinWalker(benchmark::State& state) { walkerCase(state, bestSkinKernel()); }
void BM_SkinWalkerReference(benchmark::State& state) { walkerCase(state, SkinKernel::Reference); }
void BM_SkinWalkerSse2(benchmark::State& state) { walkerCase(state, SkinKernel::Sse2); }
BENCHMARK(BM_SkinWalker)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkinWalkerReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkinWalkerSse2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkinFighterReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkinFighterSse2)->Unit(benchmark::kMicrosecond);

// A new pose and the walk it needs: applyPose + deform on a skeleton
// without skin, every bone posed, as every animated frame does.
void BM_PoseWalk(benchmark::State& state) {
    const uint32_t boneCount = uint32_t(state.range(0));
    const std::string bytes = encodeSkel(makeFigure(boneCount, 0, 4, false));
    Skeleton skeleton;
    skeleton.loadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    SkinDeformer mesh(&skeleton);
    const Pose pose = makePose(boneCount);
    for (auto _ : state) {
        mesh.applyPose(pose);
        mesh.deform();
        benchmark::DoNotOptimize(mesh.boneStates.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * boneCount);
    state.counters["per_bone"] = benchmark::Counter(
        double(boneCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PoseWalk)->Arg(20)->Arg(60)->Arg(250);

// The hierarchy walk alone: a skeleton without skin, so deform is the walk
// plus clearing the flags.
void BM_HierarchyWalk(benchmark::State& state) {
    const uint32_t boneCount = uint32_t(state.range(0));
    const std::string bytes = encodeSkel(makeFigure(boneCount, 0, 4, false));
    Skeleton skeleton;
    skeleton.loadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    SkinDeformer mesh(&skeleton);
    mesh.applyPose(makePose(boneCount));
    for (auto _ : state) {
        mesh.deform();
        benchmark::DoNotOptimize(mesh.boneStates.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * boneCount);
    state.counters["per_bone"] = benchmark::Counter(
        double(boneCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HierarchyWalk)->Arg(20)->Arg(60)->Arg(250);

// One SkinnedMesh::draw of a skin of 100,098 triangles (50,500 vertices,
// each with its own normal and texture coordinate) in Mesa's offscreen
// context: the time the calling thread spends in the call (the submission
// and, on Mesa's software rasteriser, its vertex processing). The pictures
// are finished outside the timed part, so each draw starts on an idle
// pipeline.
double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// drawImmediate where the mesh has it. The benchmarks are also built
// against older code (scripts/perf_table.py), whose draw was immediate mode.
template <typename Mesh>
auto drawInImmediateMode(Mesh& mesh, int) -> decltype(mesh.drawImmediate(), true) {
    mesh.drawImmediate();
    return true;
}
template <typename Mesh>
bool drawInImmediateMode(Mesh&, long) {
    return false;
}

void drawCase(benchmark::State& state, bool immediate) {
    OffscreenGl gl(1024, 768);
    if (!gl.valid()) {
        state.SkipWithError("no offscreen OpenGL context");
        return;
    }
    Skeleton skeleton;
    const std::string bytes = encodeSkel(makeFigure(60, 50500, 4, false));
    skeleton.loadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    SkinnedMesh mesh(&skeleton);
    mesh.applyPose(makePose(skeleton.boneCount));
    mesh.deform();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1.0, 1.0, -0.2, 2.2, -2.0, 2.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFinish();
        const double start = threadSeconds();
        if (!immediate) {
            mesh.draw();
        } else if (!drawInImmediateMode(mesh, 0)) {
            state.SkipWithError("this mesh has no separate immediate-mode draw");
            break;
        }
        state.SetIterationTime(threadSeconds() - start);
        glFinish();
    }
    state.counters["triangles"] = double(skeleton.triangleCount);
}

void BM_SkinDraw(benchmark::State& state) { drawCase(state, false); }
void BM_SkinDrawImmediate(benchmark::State& state) { drawCase(state, true); }
BENCHMARK(BM_SkinDraw)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkinDrawImmediate)->UseManualTime()->Unit(benchmark::kMillisecond);

long minorFaults() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Page faults per iteration: fresh memory costs more than the copy itself
// on some machines, so the loading cases say how much they touched.
void reportFaults(benchmark::State& state, long faultsBefore) {
    state.counters["faults"] =
        benchmark::Counter(double(minorFaults() - faultsBefore), benchmark::Counter::kAvgIterations);
}

const std::string& largeBytes() {
    static const std::string bytes = encodeSkel(makeFigure(60, 100000, 4, false));
    return bytes;
}

const TempSkel& largeFile() {
    static const TempSkel file(makeFigure(60, 100000, 4, false));
    return file;
}

// Skeleton::load of the 100,000-vertex file: one read, parse, derived data.
void BM_SkelLoad(benchmark::State& state) {
    const std::string& path = largeFile().path();
    const long faults = minorFaults();
    for (auto _ : state) {
        Skeleton skeleton;
        if (!skeleton.load(path)) {
            state.SkipWithError("load failed");
            return;
        }
        benchmark::DoNotOptimize(skeleton.vertices.data());
    }
    reportFaults(state, faults);
    state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}
BENCHMARK(BM_SkelLoad)->Unit(benchmark::kMicrosecond);

// Merely reading the same bytes, through the very read the loader does.
void BM_SkelRawRead(benchmark::State& state) {
    const std::string& path = largeFile().path();
    size_t total = 0;
    const long faults = minorFaults();
    for (auto _ : state) {
        FileBytes file;
        if (!readFileBytes(path, file)) {
            state.SkipWithError("cannot read");
            return;
        }
        total = file.size;
        benchmark::DoNotOptimize(file.data.get());
    }
    reportFaults(state, faults);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
}
BENCHMARK(BM_SkelRawRead)->Unit(benchmark::kMicrosecond);

// The same read into memory never touched before, as the one read at
// start-up is: a fresh anonymous mapping per iteration, so every page of the
// buffer is faulted in, as every page of a loaded skeleton is.
void BM_SkelRawReadFresh(benchmark::State& state) {
    const std::string& path = largeFile().path();
    size_t total = 0;
    const long faults = minorFaults();
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) {
            state.SkipWithError("cannot open");
            return;
        }
        std::fseek(file, 0, SEEK_END);
        const size_t size = size_t(std::ftell(file));
        std::fseek(file, 0, SEEK_SET);
        void* bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (bytes == MAP_FAILED) {
            std::fclose(file);
            state.SkipWithError("mmap failed");
            return;
        }
        total = std::fread(bytes, 1, size, file);
        std::fclose(file);
        benchmark::DoNotOptimize(bytes);
        munmap(bytes, size);
    }
    reportFaults(state, faults);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
}
BENCHMARK(BM_SkelRawReadFresh)->Unit(benchmark::kMicrosecond);

// loadFromMemory of the same bytes: load without the file read.
void BM_SkelParse(benchmark::State& state) {
    const std::string& bytes = largeBytes();
    const long faults = minorFaults();
    for (auto _ : state) {
        Skeleton skeleton;
        if (!skeleton.loadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
            state.SkipWithError("load failed");
            return;
        }
        benchmark::DoNotOptimize(skeleton.vertices.data());
    }
    reportFaults(state, faults);
    state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}
BENCHMARK(BM_SkelParse)->Unit(benchmark::kMicrosecond);

}  // namespace
