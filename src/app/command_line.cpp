/*
 * Walks the arguments once from left to right, collecting folders, a crowd count and the first
 * problem met, and picks the action after the walk. Only help cuts the walk short. Later problems
 * never replace the first, so the one line shown names the earliest mistake found.
 */
#include "app/command_line.h"

namespace {

// The count of "--crowd": digits only, 1 to kMaxCrowd; false otherwise.
bool readCrowdCount(const std::string& text, uint32_t& count) {
    // Five characters hold the largest count, 10000, and keep n at 99999 or less, so the sum below
    // cannot overflow. Extra leading zeros are refused too: "000001" has six.
    if (text.empty() || text.size() > 5) return false;
    uint32_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + uint32_t(c - '0');
    }
    if (n < 1 || n > kMaxCrowd) return false;
    // Written only on success, so a refused text leaves the caller's count as it was.
    count = n;
    return true;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    bool version = false;
    bool optionsEnded = false;
    std::vector<std::string> folders;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && (arg == "--crowd" || arg.rfind("--crowd=", 0) == 0)) {
            // "--crowd" has 7 characters, so anything longer here has the "=" and its count starts
            // at 8. "--crowd=" gives an empty count, which is refused.
            const bool joined = arg.size() > 7;
            if (!joined && i + 1 == args.size()) {
                if (line.problem.empty()) line.problem = "--crowd needs a count";
                continue;
            }
            // The separate form consumes the next argument whatever it looks like, so the loop
            // never sees it as an option or folder.
            const std::string count = joined ? arg.substr(8) : args[++i];
            if (!readCrowdCount(count, line.crowd) && line.problem.empty())
                line.problem = "--crowd takes a count from 1 to " + std::to_string(kMaxCrowd) + ", not " + count;
            continue;
        }
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            // A fresh result, so problems and counts gathered so far are dropped.
            CommandLine help;
            help.action = CommandLine::Action::Help;
            return help;
        }
        if (!optionsEnded && arg == "--version") {
            version = true;
        } else if (!optionsEnded && arg == "--") {
            // Only the first "--" ends the options; a second one counts as a folder.
            optionsEnded = true;
        } else if (!optionsEnded && !arg.empty() && arg[0] == '-') {
            if (line.problem.empty()) line.problem = "unknown option " + arg;
        } else {
            folders.push_back(arg);
        }
    }
    if (line.problem.empty() && folders.size() > 1) line.problem = "one folder at most, not " + folders[1];
    if (line.problem.empty() && folders.size() == 1 && folders[0].empty()) line.problem = "an empty folder name";
    // Tested before version, so a bad argument beside --version is still refused.
    if (!line.problem.empty()) {
        line.action = CommandLine::Action::Refuse;
        return line;
    }
    if (version) {
        line.action = CommandLine::Action::Version;
        return line;
    }
    if (!folders.empty()) line.folder = folders[0];
    return line;
}

const char* viewerUsage() {
    return "usage: dravik [FOLDER]\n"
           "Shows the two fighters of FOLDER/dravik.xml (default: the working directory),\n"
           "with the font Tahoma.bmp and tahoma.dat from the same folder.\n"
           "   or: dravik FILE\n"
           "Imports FILE (any file dravik-import reads: glTF, FBX, COLLADA, BVH) once into\n"
           "$XDG_CACHE_HOME/dravik (else ~/.cache/dravik), keyed by its content, and shows it.\n"
           "  -h, --help   this text\n"
           "  --version    the viewer's version\n"
           "  --crowd N    N more copies of the fighters on a grid behind them, evaluated\n"
           "               on every core; i shows what the update and the drawing take\n"
           "In the window: 1-4 step, q quits, drag to orbit (left) and zoom (right),\n"
           "h shows every other key.\n";
}
