// The viewer's entry: SDL 1.2 with one 1024 by 768 OpenGL window, then the
// unthrottled frame loop: update, render both passes, swap, read events.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "app/events.h"
#include "app/frame.h"
#include "app/process_objects.h"
#include "app/world.h"
#include "core/timer.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kColourDepth = 32;

void renderFrame() {
    renderPasses(world);
    SDL_GL_SwapBuffers();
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

int main(int, char**) {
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
