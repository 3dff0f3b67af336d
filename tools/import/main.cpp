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

#include "import/assimp_reader.h"
#include "import/bvh_reader.h"
#include "import/content_reader.h"
#include "import/gltf_reader.h"

namespace {

using Reader = bool (*)(const std::string&, const ImportReadOptions&, ImportCharacter&, std::string&);

// Ties a sniffed format to the function that reads it. One reader may stand in several rows, as
// readGltfCharacter does for the binary and the JSON form, so a new format needs only a row here,
// provided sniffFormat can tell it.
struct FrontEnd {
    InputFormat format;
    Reader read;
};

// One line per format a front end reads.
const FrontEnd kFrontEnds[] = {
    {InputFormat::GltfBinary, readGltfCharacter}, {InputFormat::GltfJson, readGltfCharacter},
    {InputFormat::Bvh, readBvhCharacter},         {InputFormat::FbxBinary, readAssimpCharacter},
    {InputFormat::FbxAscii, readAssimpCharacter}, {InputFormat::Collada, readAssimpCharacter},
};

// Goes to stdout for --help and to stderr after a usage error. The ranges are plain text here and
// again in parseArguments' messages, so a change to kMinImportHeight, kMaxImportHeight or the
// tolerance check has to be carried into both.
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
    "                        detected: y is +Y up and +Z front, z is +Z up and -Y\n"
    "                        front (as Blender and 3ds Max have it)\n"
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

// Hands back exit status 2 so that a parsing branch can report and leave in one expression; refuse
// gives 1 for a run that was asked for properly but failed.
int usageError(const std::string& what) {
    std::fprintf(stderr, "dravik-import: %s\n%s", what.c_str(), kUsage);
    return 2;
}

bool parseNumber(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    // The whole text must be a number: "1.8m" stops at the m and an empty text leaves end at its
    // start, so both fail. out == out turns away NaN and the bounds turn away infinities. On
    // failure out has been overwritten all the same.
    return end != text && *end == '\0' && out == out && out < 1e300 && out > -1e300;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An empty input or outDir means not given yet, which parseArguments refuses at the end; an empty
// mapFile means that no map was asked for.
struct Arguments {
    std::string input, outDir, mapFile;
    std::vector<std::string> motions;
    ConversionOptions options;
    ImportReadOptions readOptions;
};

// Fills `args` from the command line; -1 to go on, else the exit status.
int parseArguments(int argc, char** argv, Arguments& args) {
    ConversionOptions& options = args.options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument, whatever it looks like, and moves i past it. So in
        // "--height -1" the -1 reaches the range check instead of being read as an unknown option.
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
            if (!value(args.outDir) || args.outDir.empty()) return usageError(arg + " needs a folder");
        } else if (arg == "--height") {
            // Records that the option was typed, which the number alone cannot show when it equals
            // the default. Setting it before the check does no harm, since a bad value ends the
            // run.
            options.heightGiven = true;
            if (!value(v) || !parseNumber(v.c_str(), options.height) ||
                !(options.height == 0 ||
                  (options.height >= kMinImportHeight && options.height <= kMaxImportHeight)))
                return usageError("--height needs 0 or a number of units from 0.001 to 100000");
        } else if (arg == "--up") {
            if (!value(v) || (v != "y" && v != "z")) return usageError("--up needs y or z");
            options.upAxis = v[0];
        } else if (arg == "--pelvis") {
            if (!value(options.pelvis) || options.pelvis.empty()) return usageError("--pelvis needs a joint name");
        } else if (arg == "--action") {
            // A missing value gives npos and so shares the error below. The split is at the first
            // '=': "step_forward:amateur=Walk" has it at 20, giving "step_forward:amateur" and
            // "Walk". A clip name may therefore hold further '=' signs, an action may not.
            const size_t eq = value(v) ? v.find('=') : std::string::npos;
            if (eq == std::string::npos || eq == 0 || eq + 1 == v.size() || v[0] == ':')
                return usageError("--action needs ACTION[:STYLE]=CLIP");
            // Repeated options add up in the order typed, and any ":STYLE" stays attached to the
            // action's text.
            options.actions.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (arg == "--motion") {
            if (!value(v) || v.empty()) return usageError("--motion needs a file");
            args.motions.push_back(v);
        } else if (arg == "--map") {
            if (!value(args.mapFile) || args.mapFile.empty()) return usageError("--map needs a file");
        } else if (arg == "--tolerance") {
            if (!value(v) || !parseNumber(v.c_str(), options.tolerance) || !(options.tolerance > 0) ||
                options.tolerance > 0.1)
                return usageError("--tolerance needs a fraction of the height above 0, at most 0.1");
        } else if (arg == "--verbose") {
            args.readOptions.verbose = true;
        } else if (!arg.empty() && arg[0] == '-') {
            // A lone "-" ends here too, so a file whose name starts with a dash has to be given
            // with a path, as in ./-walk.bvh.
            return usageError("unknown option " + arg);
        } else if (args.input.empty()) {
            args.input = arg;
        } else {
            return usageError("more than one input file");
        }
    }
    // Checked only after the loop, because the input and the options may come in any order.
    if (args.input.empty()) return usageError("no input file");
    if (args.outDir.empty()) return usageError("no output folder (-o OUTDIR)");
    return -1;
}

// Any file a front end reads, or a content folder the viewer runs.
bool readAny(const std::string& path, const ImportReadOptions& options, ImportCharacter& out, std::string& label,
             std::string& why) {
    // Asked first because a content folder has no row in kFrontEnds and does not go through
    // sniffFormat.
    if (isContentFolder(path)) {
        label = "content folder";
        return readContentFolder(path, options, out, why);
    }
    InputFormat f = InputFormat::Unknown;
    if (!sniffFormat(path, f, why)) return false;
    Reader read = nullptr;
    // Read stays null for a format without a row, Unknown included, and that becomes the refusal
    // below.
    for (const FrontEnd& e : kFrontEnds)
        if (e.format == f) read = e.read;
    if (!read) {
        why = "not a file this tool reads (glTF 2.0, BVH, FBX or COLLADA)";
        return false;
    }
    label = formatName(f);
    return read(path, options, out, why);
}

int refuse(const std::string& file, const std::string& reason) {
    std::fprintf(stderr, "dravik-import: %s: %s\n", file.c_str(), reason.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    // Zero (help was printed) and 2 (usage error) both end the run here; only -1 goes on.
    if (const int status = parseArguments(argc, argv, args); status >= 0) return status;
    const std::string& input = args.input;
    const bool verbose = args.readOptions.verbose;
    std::string reason;
    // An unusable destination stops the run before any time is spent on reading and converting.
    if (!checkDestination(args.outDir, reason)) {
        std::fprintf(stderr, "dravik-import: %s\n", reason.c_str());
        return 1;
    }

    std::vector<ImportTiming> timings;
    // Steps are recorded even without --verbose, since the import report lists them. The
    // conversion gets this same function through steps.timed.
    auto timed = [&](const char* step, double seconds) {
        timings.push_back({step, seconds});
        if (verbose) std::printf("%-10s %8.1f ms\n", step, seconds * 1000);
    };
    const auto begin = std::chrono::steady_clock::now();
    ImportCharacter character;
    std::string formatLabel;
    if (!readAny(input, args.readOptions, character, formatLabel, reason)) return refuse(input, reason);
    timed("read", secondsSince(begin));
    // The empty second member is mapLines, filled below when --map is given. Motions are read
    // through readAny as well, so a motion may also be a content folder.
    MotionFiles motions{args.motions, {}, [&](const std::string& file, ImportCharacter& motion, std::string& format,
                                              std::string& why) {
                            return readAny(file, args.readOptions, motion, format, why);
                        }};
    if (!args.mapFile.empty() && !readBoneMapFile(args.mapFile, motions.mapLines, reason))
        return refuse(args.mapFile, reason);

    ConversionSteps steps;
    steps.timed = timed;
    std::string retargetReport, refusedFile;
    // Retargeting needs the converted skeleton, so it runs as a step inside convertCharacter and
    // adds its clips to the character there. Without motions the step stays unset.
    if (!motions.files.empty())
        steps.addClips = [&](const ConvertedSkeleton& skeleton, ImportCharacter& c, ConversionOptions& o,
                             std::string& why) {
            return addRetargetedMotions(motions, skeleton, c, o, retargetReport, refusedFile, why);
        };
    Conversion conversion;
    // addRetargetedMotions sets refusedFile before each motion and clears it once all are done, so
    // a failure in a motion names that file and any other failure names the input.
    if (!convertCharacter(character, args.options, steps, conversion, reason))
        return refuse(refusedFile.empty() ? input : refusedFile, reason);

    const auto writing = std::chrono::steady_clock::now();
    // The report is part of what gets written, so it cannot hold the writing time. The total goes
    // into a copy, which keeps it out of timings.
    std::vector<ImportTiming> reported = timings;
    reported.push_back({"total before writing", secondsSince(begin)});
    const std::string report =
        importReport(input, formatLabel, character, args.options, conversion, reported) + retargetReport;
    if (!writeContentFolder(args.outDir, conversion, report, reason)) return refuse(args.outDir, reason);
    timed("write", secondsSince(writing));
    // The folder is written and plays; what it loses is said here as well as
    // in import.txt, so that a run that looks clean is clean.
    const std::string straying = strayingSummary(conversion);
    // Goes to stderr with or without --verbose, and the exit status stays 0.
    if (!straying.empty()) std::fprintf(stderr, "dravik-import: %s: warning: %s\n", input.c_str(), straying.c_str());
    if (verbose) {
        std::printf("%-10s %8.1f ms\n", "total", secondsSince(begin) * 1000);
        for (const std::string& w : allWarnings(character, conversion)) std::printf("warning: %s\n", w.c_str());
    }
    return 0;
}
