/*
 * Maps a file to a cache folder by hashing its bytes, and runs the importer as a child process
 * only when that folder holds no finished import. The result starts out as Failed, so an early
 * return needs only to fill in the error. After the child ends, its exit status and a second look
 * at the folder together decide the outcome.
 */
#include "app/content_cache.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/sha256.h"

namespace {

bool isRegularFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Folders usually carry the execute bit as well, so access alone would accept one.
bool isExecutableFile(const std::string& path) { return isRegularFile(path) && access(path.c_str(), X_OK) == 0; }

// mkdir -p, for the cache root only.
bool makeFolders(const std::string& path, std::string& error) {
    // Starts at 1 to skip the leading slash. "/home/a/.cache" is made as "/home", "/home/a", then
    // the whole path, when find returns npos and substr takes everything.
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make " + part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
    }
    struct stat info;
    // EEXIST is also what mkdir gives when a plain file has the name, so the last part is checked
    // to be a folder.
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = path + " is not a folder";
        return false;
    }
    return true;
}

// An import is complete once its folder exists: the importer writes into a
// hidden folder beside it and renames that into place at the end.
bool holdsImport(const std::string& folder) {
    return isRegularFile(folder + "/import.txt") && isRegularFile(folder + "/dravik.xml");
}

}  // namespace

std::string contentCacheRoot(const char* xdgCacheHome, const char* home) {
    // Relative values are to be ignored, as the XDG base directories say.
    if (xdgCacheHome && xdgCacheHome[0] == '/') return std::string(xdgCacheHome) + "/dravik";
    if (home && home[0] == '/') return std::string(home) + "/.cache/dravik";
    return std::string();
}

std::string importerBeside(const std::string& viewerPath) {
    const size_t slash = viewerPath.rfind('/');
    // For a program directly under "/", the folder is empty and the candidates still begin with a
    // slash.
    const std::string folder = slash == std::string::npos ? "." : viewerPath.substr(0, slash);
    for (const char* relative : {"/dravik-import", "/tools/import/dravik-import"}) {
        const std::string candidate = folder + relative;
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::string();
}

CachedContent openThroughCache(const std::string& file, const std::string& importer, const std::string& cacheRoot) {
    CachedContent result;
    std::string hash, error;
    if (!sha256OfFile(file, hash, error)) {
        result.error = "cannot read " + file + ": " + error;
        return result;
    }
    if (cacheRoot.empty()) {
        result.error = "no cache folder: neither XDG_CACHE_HOME nor HOME is an absolute path";
        return result;
    }
    // Set before the outcome is known, so on failure it may name a folder that does not exist.
    result.folder = cacheRoot + "/" + hash;
    // Looked up before the importer is needed, so content already imported opens even when no
    // importer is found.
    if (holdsImport(result.folder)) {
        result.outcome = CachedContent::Outcome::Reused;
        return result;
    }
    if (importer.empty()) {
        result.error = "cannot import " + file + ": dravik-import is not beside the viewer";
        return result;
    }
    if (!makeFolders(cacheRoot, result.error)) return result;

    // A relative name that starts with "-" must not read as an option.
    const std::string source = file[0] == '/' ? file : "./" + file;
    // argv points into these strings, so args must stay unchanged until execv. The null pointer at
    // the end is how execv finds the end of the list.
    std::vector<std::string> args = {importer, source, "-o", result.folder};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    // The child execs or leaves through _exit, so the output the viewer has
    // buffered (its camera's line) is never written twice.
    const pid_t child = fork();
    if (child < 0) {
        result.error = std::string("cannot start dravik-import: ") + std::strerror(errno);
        return result;
    }
    if (child == 0) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execv(argv[0], argv.data());
        // Reached only if execv failed; the parent then reports status 127.
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        // A signal can interrupt the wait while the child still runs, so only other errors give
        // up.
        if (errno != EINTR) {
            result.error = std::string("lost dravik-import: ") + std::strerror(errno);
            return result;
        }
    }
    // Status 0 alone is not enough: both files must be there before the folder counts as imported.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && holdsImport(result.folder)) {
        result.outcome = CachedContent::Outcome::Imported;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 1) {
        // The error stays empty here, as the importer has already printed its reason.
        result.outcome = CachedContent::Outcome::Refused;
    } else if (WIFSIGNALED(status)) {
        result.error = "dravik-import ended by signal " + std::to_string(WTERMSIG(status)) + " on " + file;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.error = "dravik-import wrote no content into " + result.folder;
    } else {
        // Left for exit statuses other than 0 and 1, such as 127.
        result.error = "dravik-import ended with status " + std::to_string(WEXITSTATUS(status)) + " on " + file;
    }
    return result;
}
