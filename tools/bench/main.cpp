// dravik-bench [--benchmark_...]: runs the hot-path benchmarks. Google
// Benchmark reads its own "--benchmark_*" flags (listed by --help); any other
// argument prints the reason and the usage on standard error, status 2.
// "--help" or "-h" prints the usage and the flags on standard output,
// status 0.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

void printUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: dravik-bench [--benchmark_filter=REGEX] [--benchmark_...]\n"
                 "Runs the benchmarks of the viewer's hot paths; --benchmark_list_tests=true lists them.\n");
}

void printHelp() {
    printUsage(stdout);
    std::fprintf(stdout, "Flags:\n");
    benchmark::PrintDefaultHelp();
}

bool asksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (asksForHelp(argc, argv)) {
        printHelp();
        return 0;
    }
    // Takes the flags it knows out of argv; what is left is not ours either.
    benchmark::Initialize(&argc, argv, printHelp);
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) std::fprintf(stderr, "dravik-bench: unknown argument %s\n", argv[i]);
        printUsage(stderr);
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
