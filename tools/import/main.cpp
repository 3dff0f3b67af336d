// dravik-import INPUT -o OUTDIR [options]: turns a character or a motion made
// elsewhere (glTF 2.0, BVH, FBX, COLLADA) into a content folder the viewer
// runs: cd OUTDIR && dravik.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "import/character.h"
#include "import/content_write.h"
#include "import/conversion.h"
#include "import/format_sniff.h"
#include "import/import_report.h"
#include "import/retarget.h"

#if __has_include("import/gltf_reader.h")
#include "import/gltf_reader.h"
#define DRAVIK_HAVE_GLTF 1
#endif
#if __has_include("import/bvh_reader.h")
#include "import/bvh_reader.h"
#define DRAVIK_HAVE_BVH 1
#endif
#if __has_include("import/content_reader.h")
#include "import/content_reader.h"
#define DRAVIK_HAVE_CONTENT 1
#endif
#if __has_include("import/assimp_reader.h")
#include "import/assimp_reader.h"
#define DRAVIK_HAVE_ASSIMP 1
#endif

namespace {

using Reader = bool (*)(const std::string&, const ImportReadOptions&, ImportCharacter&, std::string&);

struct FrontEnd {
    InputFormat format;
    Reader read;
};

// One line per front end in the build.
const FrontEnd kFrontEnds[] = {
#ifdef DRAVIK_HAVE_GLTF
    {InputFormat::GltfBinary, readGltfCharacter},
    {InputFormat::GltfJson, readGltfCharacter},
#endif
#ifdef DRAVIK_HAVE_BVH
    {InputFormat::Bvh, readBvhCharacter},
#endif
#ifdef DRAVIK_HAVE_ASSIMP
    {InputFormat::FbxBinary, readAssimpCharacter},
    {InputFormat::FbxAscii, readAssimpCharacter},
    {InputFormat::Collada, readAssimpCharacter},
#endif
    {InputFormat::Unknown, nullptr},
};

const char* const kUsage =
    "usage: dravik-import INPUT -o OUTDIR [options]\n"
    "Writes a content folder the viewer runs (cd OUTDIR && dravik) from a glTF 2.0\n"
    "(.glb, .gltf), BVH, FBX or COLLADA file (the format is told by the content),\n"
    "or from a content folder the viewer runs.\n"
    "\n"
    "options:\n"
    "  -o, --output OUTDIR   the folder to write (replaced if it holds an earlier import)\n"
    "  --height H            scale the character to H units tall, 0.001 to 100000\n"
    "                        (default 1.8; 0 keeps the source's units)\n"
    "  --up y|z              the source's up axis, over what the file says or what is\n"
    "                        detected\n"
    "  --pelvis NAME         the source joint that is the hips (default: found by name,\n"
    "                        else the joint the legs hang from)\n"
    "  --action ACTION[:STYLE]=CLIP\n"
    "                        play CLIP for an action, e.g. idle=Idle,\n"
    "                        step_forward:amateur=Walk, step_forward:energetic=Run\n"
    "                        (default: clips named idle / walk / run, else the first\n"
    "                        clips in order)\n"
    "  --motion FILE         retarget every clip of FILE (any format above) onto the\n"
    "                        character, each an action under its own name; repeatable\n"
    "  --map FILE            SOURCE = TARGET lines pairing the motions' joints with the\n"
    "                        character's, over the automatic pairs\n"
    "  --tolerance F         resampling tolerance as a fraction of the height, above 0,\n"
    "                        at most 0.1 (default 2e-5)\n"
    "  --verbose             print each step and its time\n"
    "  -h, --help            this text\n";

int usageError(const std::string& what) {
    std::fprintf(stderr, "dravik-import: %s\n%s", what.c_str(), kUsage);
    return 2;
}

bool parseNumber(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && out == out && out < 1e300 && out > -1e300;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::string input, outDir, mapFile;
    std::vector<std::string> motions;
    ConversionOptions options;
    ImportReadOptions readOptions;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "-o" || arg == "--output") {
            if (!value(outDir) || outDir.empty()) return usageError(arg + " needs a folder");
        } else if (arg == "--height") {
            options.heightGiven = true;
            if (!value(v) || !parseNumber(v.c_str(), options.height) ||
                !(options.height == 0 ||
                  (options.height >= kMinImportHeight && options.height <= kMaxImportHeight)))
                return usageError("--height needs 0 or a number of units from 0.001 to 100000");
        } else if (arg == "--up") {
            if (!value(v) || (v != "y" && v != "z")) return usageError("--up needs y or z");
            readOptions.upAxis = v[0];
        } else if (arg == "--pelvis") {
            if (!value(options.pelvis) || options.pelvis.empty()) return usageError("--pelvis needs a joint name");
        } else if (arg == "--action") {
            const size_t eq = value(v) ? v.find('=') : std::string::npos;
            if (eq == std::string::npos || eq == 0 || eq + 1 == v.size() || v[0] == ':')
                return usageError("--action needs ACTION[:STYLE]=CLIP");
            options.actions.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (arg == "--motion") {
            if (!value(v) || v.empty()) return usageError("--motion needs a file");
            motions.push_back(v);
        } else if (arg == "--map") {
            if (!value(mapFile) || mapFile.empty()) return usageError("--map needs a file");
        } else if (arg == "--tolerance") {
            if (!value(v) || !parseNumber(v.c_str(), options.tolerance) || !(options.tolerance > 0) ||
                options.tolerance > 0.1)
                return usageError("--tolerance needs a fraction of the height above 0, at most 0.1");
        } else if (arg == "--verbose") {
            readOptions.verbose = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else if (input.empty()) {
            input = arg;
        } else {
            return usageError("more than one input file");
        }
    }
    if (input.empty()) return usageError("no input file");
    if (outDir.empty()) return usageError("no output folder (-o OUTDIR)");
    const bool verbose = readOptions.verbose;

    auto refuse = [&](const std::string& reason) {
        std::fprintf(stderr, "dravik-import: %s: %s\n", input.c_str(), reason.c_str());
        return 1;
    };
    std::string reason;
    if (!checkDestination(outDir, reason)) {
        std::fprintf(stderr, "dravik-import: %s\n", reason.c_str());
        return 1;
    }

    std::vector<ImportTiming> timings;
    auto step = [&](const char* name, std::chrono::steady_clock::time_point start) {
        timings.push_back({name, secondsSince(start)});
        if (verbose) std::printf("%-10s %8.1f ms\n", name, timings.back().seconds * 1000);
    };
    const auto begin = std::chrono::steady_clock::now();

    auto t = std::chrono::steady_clock::now();
    auto readerFor = [](InputFormat f) {
        for (const FrontEnd& e : kFrontEnds)
            if (e.format == f) return e.read;
        return static_cast<Reader>(nullptr);
    };
    // Any file a front end reads, or a content folder the viewer runs.
    auto readAny = [&](const std::string& path, ImportCharacter& out, std::string& label, std::string& why) {
#ifdef DRAVIK_HAVE_CONTENT
        if (isContentFolder(path)) {
            label = "content folder";
            return readContentFolder(path, readOptions, out, why);
        }
#endif
        InputFormat f = InputFormat::Unknown;
        if (!sniffFormat(path, f, why)) return false;
        const Reader read = readerFor(f);
        if (f == InputFormat::Unknown || !read) {
            why = f == InputFormat::Unknown ? "not a file this tool reads (glTF 2.0, BVH, FBX or COLLADA)"
                                            : std::string(formatName(f)) + " files are not supported by this build";
            return false;
        }
        label = formatName(f);
        return read(path, readOptions, out, why);
    };
    ImportCharacter character;
    std::string formatLabel;
    if (!readAny(input, character, formatLabel, reason)) return refuse(reason);
    step("read", t);
    std::vector<std::pair<std::string, std::string>> mapLines;
    if (!mapFile.empty() && !readBoneMapFile(mapFile, mapLines, reason)) {
        std::fprintf(stderr, "dravik-import: %s: %s\n", mapFile.c_str(), reason.c_str());
        return 1;
    }

    Conversion conversion;
    t = std::chrono::steady_clock::now();
    if (!checkCharacter(character, reason)) return refuse(reason);
    character = adoptConstantOffsets(character, conversion);
    if (!buildSkeleton(character, options, conversion, reason)) return refuse(reason);
    step("skeleton", t);
    std::string retargetReport;
    if (!motions.empty()) {
        t = std::chrono::steady_clock::now();
        auto refuseMotion = [&](const std::string& file, const std::string& why) {
            std::fprintf(stderr, "dravik-import: %s: %s\n", file.c_str(), why.c_str());
            return 1;
        };
        for (const std::string& file : motions) {
            ImportCharacter motion;
            std::string motionFormat;
            if (!readAny(file, motion, motionFormat, reason)) return refuseMotion(file, reason);
            RetargetedMotion retargeted;
            if (!retargetMotion(character, conversion.skeleton, motion, mapLines, retargeted, reason))
                return refuseMotion(file, reason);
            retargetReport += "\nmotion: " + file + " (" + motionFormat + "), " +
                              std::to_string(retargeted.clips.size()) + " clips, leg ratio " +
                              std::to_string(retargeted.legRatio) + "\n";
            for (const std::string& n : retargeted.notes) retargetReport += n + "\n";
            for (ImportClip& clip : retargeted.clips) {
                // Each clip an action under its own name, unique among the clips.
                // A clip with no name of its own is named after its file.
                std::string base = clip.name;
                if (base.empty()) {
                    base = file.substr(file.find_last_of('/') == std::string::npos ? 0 : file.find_last_of('/') + 1);
                    base = base.substr(0, base.find('.'));
                    if (base.empty()) base = "motion";
                }
                std::string name = base;
                for (int k = 2;; ++k) {
                    bool taken = false;
                    for (const ImportClip& other : character.clips) taken = taken || other.name == name;
                    if (!taken) break;
                    name = base + "~" + std::to_string(k);
                }
                clip.name = name;
                options.actions.insert(options.actions.begin(), {name, name});
                character.clips.push_back(std::move(clip));
            }
        }
        step("retarget", t);
    }
    t = std::chrono::steady_clock::now();
    if (!buildSkin(character, conversion, reason)) return refuse(reason);
    step("skin", t);
    t = std::chrono::steady_clock::now();
    if (!buildClips(character, options, conversion, reason)) return refuse(reason);
    if (!chooseActions(character, options, conversion, reason)) return refuse(reason);
    step("clips", t);

    t = std::chrono::steady_clock::now();
    std::vector<ImportTiming> reported = timings;
    reported.push_back({"total before writing", secondsSince(begin)});
    const std::string report =
        importReport(input, formatLabel, character, options, conversion, reported) + retargetReport;
    if (!writeContentFolder(outDir, conversion, report, reason)) {
        std::fprintf(stderr, "dravik-import: %s: %s\n", outDir.c_str(), reason.c_str());
        return 1;
    }
    step("write", t);
    // The folder is written and plays; what it loses is said here as well as
    // in import.txt, so that a run that looks clean is clean.
    const std::string straying = strayingSummary(conversion);
    if (!straying.empty()) std::fprintf(stderr, "dravik-import: %s: warning: %s\n", input.c_str(), straying.c_str());
    if (verbose) {
        std::printf("%-10s %8.1f ms\n", "total", secondsSince(begin) * 1000);
        for (const std::string& w : allWarnings(character, conversion)) std::printf("warning: %s\n", w.c_str());
    }
    return 0;
}
