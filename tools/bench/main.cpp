// dravik-bench [--sse2] [--benchmark_...]: runs the hot-path benchmarks.
// dravik-import-bench, the same command line, runs the import benchmarks:
// the program's name and what it measures are set where it is built.
// "--sse2" keeps every fast loop to its SSE2 form, as on a processor without
// AVX2. Google Benchmark reads its own "--benchmark_*" flags (listed by
// --help); any other argument prints the reason and the usage on standard
// error, status 2.
// "--help" or "-h" prints the usage and the flags on standard output,
// status 0.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "core/vector_isa.h"
#include "offline/command_line.h"

#ifndef DRAVIK_BENCH_PROGRAM
#define DRAVIK_BENCH_PROGRAM "dravik-bench"
#define DRAVIK_BENCH_MEASURES "the viewer's hot paths"
#endif

namespace {

void printUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: " DRAVIK_BENCH_PROGRAM " [--sse2] [--benchmark_filter=REGEX] [--benchmark_...]\n"
                 "Runs the benchmarks of " DRAVIK_BENCH_MEASURES "; --benchmark_list_tests=true lists them.\n"
                 "  --sse2   the fast loops in their SSE2 forms only, as without AVX2\n");
}

void printHelp() {
    printUsage(stdout);
    std::fprintf(stdout, "Flags:\n");
    benchmark::PrintDefaultHelp();
}

}  // namespace

int main(int argc, char** argv) {
    if (asksForHelp(argc, argv)) {
        printHelp();
        return 0;
    }
    // Our own flag first, taken out of argv.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sse2") == 0) keepToSse2(true);
        else argv[kept++] = argv[i];
    }
    argc = kept;
    if (!avx2Allowed()) benchmark::AddCustomContext("vector_loops", "SSE2");
    // Takes the flags it knows out of argv; what is left is not ours either.
    benchmark::Initialize(&argc, argv, printHelp);
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) std::fprintf(stderr, DRAVIK_BENCH_PROGRAM ": unknown argument %s\n", argv[i]);
        printUsage(stderr);
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
