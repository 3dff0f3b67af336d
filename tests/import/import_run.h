// dravik-import from the build tree, as the tests that read its folders back
// run it: input and OUTDIR, no options, its standard output discarded.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "import/imported_folder.h"

inline std::string dravikImportPath() {
    const char* build = std::getenv("DRAVIK_BUILD_DIR");
    return std::string(build ? build : ".") + "/tools/import/dravik-import";
}

struct ImportRun {
    int status = -1;  // the exit status; -1 when it did not exit
    std::string err;  // what it printed on standard error
};

// Its standard error goes to outDir + ".err" (beside the folder) on the way.
inline ImportRun runDravikImport(const std::string& input, const std::string& outDir) {
    const std::string errFile = outDir + ".err";
    const int raw = std::system((dravikImportPath() + " " + input + " -o " + outDir + " >/dev/null 2>" + errFile).c_str());
    ImportRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(errFile);
    std::ostringstream text;
    text << in.rdbuf();
    run.err = text.str();
    return run;
}

// dravik-import into outDir, and the folder read back with the runtime.
inline ::testing::AssertionResult importAndLoad(const std::string& input, const std::string& outDir,
                                                ImportedFolder& folder) {
    const ImportRun run = runDravikImport(input, outDir);
    if (run.status != 0)
        return ::testing::AssertionFailure() << "dravik-import ended with " << run.status << ": " << run.err;
    std::string error;
    if (!folder.load(outDir, error)) return ::testing::AssertionFailure() << "the folder does not load: " << error;
    return ::testing::AssertionSuccess();
}
