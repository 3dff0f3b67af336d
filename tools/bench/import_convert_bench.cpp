// The importer's conversion of a character read once: skeleton, skin and
// clips (keys, refinement to the tolerance, every error measured), as
// dravik-import runs it between reading and writing. The capture's clip is
// refined at its 2,752 frames; the walking man keeps its linear keys and
// measures its skin of 3,273 vertices at every key.
//
//   build/tools/dravik-import-bench --benchmark_filter=ImportConvert
//       --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <string>

#include "import/bvh_reader.h"
#include "import/conversion.h"
#include "import/gltf_reader.h"

namespace {

const std::string kData = DRAVIK_TEST_DATA_DIR;

using Reader = bool (*)(const std::string&, const ImportReadOptions&, ImportCharacter&, std::string&);

void ImportConvert(benchmark::State& state, Reader read, const char* file) {
    ImportCharacter c;
    std::string reason;
    if (!read(kData + "/" + file, ImportReadOptions{}, c, reason)) {
        state.SkipWithError(reason.c_str());
        return;
    }
    const ConversionOptions options;
    for (auto _ : state) {
        Conversion out;
        if (!convertCharacter(c, options, out, reason)) state.SkipWithError(reason.c_str());
        benchmark::DoNotOptimize(out.clips.data());
    }
}
BENCHMARK_CAPTURE(ImportConvert, BvhCapture, readBvhCharacter, "bvh/cmu_01_01.bvh")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ImportConvert, GltfWalkingMan, readGltfCharacter, "gltf/CesiumMan/CesiumMan.glb")
    ->Unit(benchmark::kMillisecond);

}  // namespace
