// One fuzz target run over its committed seeds, as a test of the ordinary
// build: each seed (and the empty input libFuzzer always tries first) is one
// test case that calls the target's entry point as libFuzzer would. A target
// signals a finding by aborting or crashing, so a seed that has become a
// finding fails its case; in the sanitizer build the same cases also fail on
// any sanitizer report. The target's source is compiled in beside this file
// with DRAVIK_FUZZ_CORPUS naming its seed folder; CTest prefixes the names of
// the cases with the target's ("skel/Seeds/FuzzSeed.RunsWithoutAFinding/...").
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional in a target, as for libFuzzer.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

// Initialises the target once per process, as libFuzzer does before the
// first input, and removes the scratch folder it made at the end.
class FuzzTargetEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The loaders' messages stay on standard output beside the test's.
        setenv("DRAVIK_FUZZ_VERBOSE", "1", 0);
        if (LLVMFuzzerInitialize) {
            int argc = 0;
            char** argv = nullptr;
            LLVMFuzzerInitialize(&argc, &argv);
        }
        // A target without an initialiser still gets the scratch folder its
        // inputs are written into.
        fuzz::initialise();
    }
    void TearDown() override {
        if (fuzz::scratch().empty()) return;
        std::error_code ignored;
        fs::current_path(fs::temp_directory_path(), ignored);
        fs::remove_all(fuzz::scratch(), ignored);
    }
};

[[maybe_unused]] const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new FuzzTargetEnvironment);

struct Seed {
    std::string name;  // the test's name: the file's, in letters, digits and '_'
    std::string path;  // empty for the empty input
};

// How CTest's test list shows a case.
void PrintTo(const Seed& seed, std::ostream* out) { *out << (seed.path.empty() ? "no bytes" : seed.path); }

std::vector<Seed> seeds() {
    std::vector<Seed> found{{"empty_input", ""}};
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(DRAVIK_FUZZ_CORPUS, ec)) {
        std::string name = entry.path().filename().string();
        std::replace_if(name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
        found.push_back({name, entry.path().string()});
    }
    std::sort(found.begin() + 1, found.end(), [](const Seed& a, const Seed& b) { return a.name < b.name; });
    return found;
}

std::string readSeed(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FuzzSeed : public ::testing::TestWithParam<Seed> {};

TEST_P(FuzzSeed, RunsWithoutAFinding) {
    const Seed& seed = GetParam();
    const std::string bytes = seed.path.empty() ? std::string() : readSeed(seed.path);
    if (!seed.path.empty()) {
        ASSERT_FALSE(bytes.empty()) << "unreadable or empty seed " << seed.path;
    }
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
}

// A target whose seed folder went missing or empty would run the empty
// input alone and pass.
TEST(FuzzCorpus, HoldsSeeds) { EXPECT_GT(seeds().size(), 1u) << "no seeds in " << DRAVIK_FUZZ_CORPUS; }

INSTANTIATE_TEST_SUITE_P(Seeds, FuzzSeed, ::testing::ValuesIn(seeds()),
                         [](const ::testing::TestParamInfo<Seed>& info) { return info.param.name; });

}  // namespace
