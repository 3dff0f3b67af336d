// dravik-bake OUTDIR: writes the viewer's demo content into OUTDIR (created
// when missing): the fighter, its skin texture, animations and repertoire,
// the actor file "dravik.xml" and the overlay font.
//
// "--help" or "-h" (anywhere) prints the usage on standard output, status 0.
// Any other argument that starts with "-", an empty one or a wrong number of
// arguments prints the reason and the usage on standard error, status 2. A
// folder whose name starts with "-" is given as "./-name".
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "bake/content.h"
#include "offline/command_line.h"
#include "offline/font_bake.h"

namespace {

void printUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: dravik-bake OUTDIR\n"
                 "Writes the viewer's demo content (fighter, animations, actor file, overlay font)\n"
                 "into OUTDIR, creating it when missing.\n");
}

// The reason the arguments are refused, or empty when they are usable.
std::string refusal(int argc, char** argv) {
    if (argc != 2) return "expected one OUTDIR, got " + std::to_string(argc - 1) + " arguments";
    if (argv[1][0] == '\0') return "empty folder name";
    if (argv[1][0] == '-') return std::string("unknown option ") + argv[1];
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (asksForHelp(argc, argv)) {
        printUsage(stdout);
        return 0;
    }
    const std::string refused = refusal(argc, argv);
    if (!refused.empty()) {
        std::fprintf(stderr, "dravik-bake: %s\n", refused.c_str());
        printUsage(stderr);
        return 2;
    }
    const std::string outDir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec || !std::filesystem::is_directory(outDir)) {
        std::fprintf(stderr, "dravik-bake: cannot create %s: %s\n", outDir.c_str(), ec.message().c_str());
        return 1;
    }
    std::string error;
    if (!bake::bakeContent(outDir, error)) {
        std::fprintf(stderr, "dravik-bake: %s\n", error.c_str());
        return 1;
    }
    // The overlay font: "Tahoma.bmp" and "tahoma.dat".
    if (!bakeFont(outDir)) {
        std::fprintf(stderr, "dravik-bake: cannot bake the overlay font\n");
        return 1;
    }
    return 0;
}
