// dravik-bake OUTDIR: writes the viewer's demo content into OUTDIR (created
// when missing): the fighter, its skin texture, animations and repertoire,
// the actor file "dravik.xml" and the overlay font.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "bake/content.h"
#include "bake/font_bake.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dravik-bake OUTDIR\n");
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
