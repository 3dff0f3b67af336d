// The viewer's entry: SDL 1.2 with one 1024 by 768 OpenGL window, then the
// unthrottled frame loop: update, render both passes, swap, read events.
//
// `dravik [FOLDER]` runs in FOLDER: it changes into it before anything is
// read, so every file name stays relative to where the content is.
#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/content_cache.h"
#include "app/events.h"
#include "app/frame.h"
#include "app/process_objects.h"
#include "app/screenshot.h"
#include "app/world.h"
#include "core/timer.h"

#ifndef DRAVIK_VERSION
#define DRAVIK_VERSION "unknown"
#endif

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kColourDepth = 32;

void renderFrame() {
    renderPasses(world);
    // The frame just drawn, before it is shown: the back buffer is read.
    if (world.takeScreenshotRequest()) {
        std::string name, error;
        if (saveScreenshot(kWidth, kHeight, name, error)) std::printf("Saved screenshot %s\n", name.c_str());
        else std::printf("Could not save a screenshot: %s\n", error.c_str());
    }
    SDL_GL_SwapBuffers();
}

std::string viewerPath(const char* argv0) {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length > 0) return std::string(path, static_cast<size_t>(length));
    return argv0 ? argv0 : "";
}

// `dravik FILE`: file becomes the cache folder of its import, where the
// viewer then runs. Returns -1 to go on, otherwise the status to end with.
int importIntoCache(std::string& file, const char* argv0) {
    const CachedContent content = openThroughCache(
        file, importerBeside(viewerPath(argv0)), contentCacheRoot(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME")));
    switch (content.outcome) {
        case CachedContent::Outcome::Reused:
            std::fprintf(stderr, "dravik: %s was imported before, into %s\n", file.c_str(), content.folder.c_str());
            break;
        case CachedContent::Outcome::Imported:
            std::fprintf(stderr, "dravik: imported %s into %s\n", file.c_str(), content.folder.c_str());
            break;
        // The importer said why in its own line.
        case CachedContent::Outcome::Refused: return 1;
        case CachedContent::Outcome::Failed: std::fprintf(stderr, "dravik: %s\n", content.error.c_str()); return 1;
    }
    file = content.folder;
    return -1;
}

// Handles the command line; returns -1 to go on and run, otherwise the
// status to end with.
int takeCommandLine(int argc, char** argv) {
    CommandLine line = parseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    switch (line.action) {
        case CommandLine::Action::Help: std::fputs(viewerUsage(), stdout); return 0;
        case CommandLine::Action::Version: std::printf("dravik %s\n", DRAVIK_VERSION); return 0;
        case CommandLine::Action::Refuse:
            std::fprintf(stderr, "dravik: %s\n", line.problem.c_str());
            std::fputs(viewerUsage(), stderr);
            return 2;
        case CommandLine::Action::Run: break;
    }
    world.crowdCount = line.crowd;
    if (line.folder.empty()) return -1;
    world.fitToContent = true;
    struct stat named;
    if (stat(line.folder.c_str(), &named) == 0 && S_ISREG(named.st_mode)) {
        const int status = importIntoCache(line.folder, argc > 0 ? argv[0] : nullptr);
        if (status >= 0) return status;
    }
    if (chdir(line.folder.c_str()) != 0) {
        std::fprintf(stderr, "dravik: cannot run in %s: %s\n", line.folder.c_str(), std::strerror(errno));
        return 2;
    }
    // Only with a folder named: without one the viewer's standard error
    // stays as quiet as it always was.
    struct stat info;
    if (stat("dravik.xml", &info) != 0 || !S_ISREG(info.st_mode)) {
        char where[PATH_MAX];
        const char* folder = getcwd(where, sizeof(where)) ? where : line.folder.c_str();
        std::fprintf(stderr,
                     "dravik: no dravik.xml in %s\n"
                     "dravik: to get content, run scripts/run.sh (it bakes the demo into build/content), "
                     "or dravik-bake OUTDIR, or dravik-import FILE -o OUTDIR, then dravik OUTDIR\n",
                     folder);
    }
    return -1;
}

// Many drivers refuse a 32-bit depth buffer; fall back to 24 and then 16 bits
// rather than not starting at all.
SDL_Surface* openWindow() {
    static const int depthSizes[] = {32, 24, 16};
    for (int depth : depthSizes) {
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, 0);
        if (SDL_Surface* screen = SDL_SetVideoMode(kWidth, kHeight, kColourDepth, SDL_OPENGL)) return screen;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const int ended = takeCommandLine(argc, argv);
    if (ended >= 0) return ended;

    std::printf("Initializing SDL.\n");
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO) == -1) {
        std::printf("Could not initialize SDL: %s.\n", SDL_GetError());
        std::exit(-1);
    }
    // SDL's start-up wrapper does this on the platforms that have one: SDL is
    // shut down at process exit on every path, the "q" key's included.
    std::atexit(SDL_Quit);
    std::printf("SDL initialized.\n");

    if (!openWindow()) {
        std::fprintf(stderr, "Unable to create OpenGL screen: %s\n", SDL_GetError());
        SDL_Quit();
        std::exit(2);
    }
    SDL_WM_SetCaption("The Dravik", nullptr);
    Timer::initialise();
    initGl();
    resetDragState();
    setMessageTarget(&world);
    if (!world.init()) return 1;
    world.setScreenSize(kWidth, kHeight);

    do {
        world.update();
        renderFrame();
    } while (pumpEvents());

    std::printf("Quiting SDL.\n");
    SDL_Quit();
    std::printf("Quiting....\n");
    return 0;
}
