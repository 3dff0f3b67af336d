// The import front ends reading real files whole: the motion capture BVH
// (2 MB, 31 joints, 2,752 frames), the walking-man glTF (3,273 vertices,
// a 1024 by 1024 JPEG texture decoded on the way), and through assimp the
// Maya sausage FBX (62 KB, 3 joints, 20 keys) and RiggedSimple COLLADA
// (22 KB, 2 joints, 3 keys), small files whose cost is mostly assimp's.
//
//   build/tools/dravik-import-bench --benchmark_filter=ImportRead
//       --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <string>

#include "import/assimp_reader.h"
#include "import/bvh_reader.h"
#include "import/gltf_reader.h"

namespace {

const std::string kData = DRAVIK_TEST_DATA_DIR;

void ImportReadBvhCapture(benchmark::State& state) {
    const std::string path = kData + "/bvh/cmu_01_01.bvh";
    for (auto _ : state) {
        ImportCharacter c;
        std::string reason;
        if (!readBvhCharacter(path, ImportReadOptions{}, c, reason)) state.SkipWithError(reason.c_str());
        benchmark::DoNotOptimize(c.clips.data());
    }
}
BENCHMARK(ImportReadBvhCapture)->Unit(benchmark::kMillisecond);

void ImportReadGltfWalkingMan(benchmark::State& state) {
    const std::string path = kData + "/gltf/CesiumMan/CesiumMan.glb";
    for (auto _ : state) {
        ImportCharacter c;
        std::string reason;
        if (!readGltfCharacter(path, ImportReadOptions{}, c, reason)) state.SkipWithError(reason.c_str());
        benchmark::DoNotOptimize(c.vertices.data());
    }
}
BENCHMARK(ImportReadGltfWalkingMan)->Unit(benchmark::kMillisecond);

void ImportReadAssimp(benchmark::State& state, const char* file) {
    const std::string path = kData + "/" + file;
    for (auto _ : state) {
        ImportCharacter c;
        std::string reason;
        if (!readAssimpCharacter(path, ImportReadOptions{}, c, reason)) state.SkipWithError(reason.c_str());
        benchmark::DoNotOptimize(c.vertices.data());
    }
}
BENCHMARK_CAPTURE(ImportReadAssimp, FbxSausage, "fbx/maya_game_sausage_7500_binary_wiggle.fbx")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ImportReadAssimp, ColladaRiggedSimple, "collada/RiggedSimple.dae")->Unit(benchmark::kMillisecond);

}  // namespace
