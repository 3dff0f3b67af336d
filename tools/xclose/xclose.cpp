// dravik-xclose: asks the viewer's window to close, the way a window manager
// does when the user clicks its close button: a WM_PROTOCOLS client message
// carrying WM_DELETE_WINDOW, sent to the top-level window with XSendEvent.
// SDL turns that message into SDL_QUIT, so the viewer leaves its frame loop
// through its ordinary quit path.
//
//   dravik-xclose [TITLE]     TITLE defaults to "The Dravik"
//
// Uses $DISPLAY. Exit status: 0 sent, 1 no window with that title, 2 wrong
// arguments (the reason and the usage on standard error), 3 no display or
// the message could not be sent. "--help" or "-h" prints the usage on
// standard output, status 0, without opening the display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "offline/command_line.h"

namespace {

void printUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: dravik-xclose [TITLE]\n"
                 "Asks the window titled TITLE (default \"The Dravik\") on $DISPLAY to close, as a\n"
                 "window manager does. Status: 0 sent, 1 no such window, 2 wrong arguments,\n"
                 "3 no display.\n");
}

// The reason the arguments are refused, or empty when they are usable.
std::string refusal(int argc, char** argv) {
    if (argc > 2) return "expected at most one TITLE, got " + std::to_string(argc - 1) + " arguments";
    if (argc == 2 && argv[1][0] == '\0') return "empty title";
    if (argc == 2 && argv[1][0] == '-') return std::string("unknown option ") + argv[1];
    return "";
}

bool hasTitle(Display* display, Window window, const std::string& title) {
    XTextProperty name;
    if (!XGetWMName(display, window, &name)) return false;
    const bool same = name.value && name.nitems == title.size() &&
                      std::memcmp(name.value, title.data(), title.size()) == 0;
    if (name.value) XFree(name.value);
    return same;
}

// Depth-first search below root; the first window with the title wins.
Window findWindow(Display* display, Window window, const std::string& title) {
    if (hasTitle(display, window, title)) return window;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) found = findWindow(display, children[i], title);
    if (children) XFree(children);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (asksForHelp(argc, argv)) {
        printUsage(stdout);
        return 0;
    }
    const std::string refused = refusal(argc, argv);
    if (!refused.empty()) {
        std::fprintf(stderr, "dravik-xclose: %s\n", refused.c_str());
        printUsage(stderr);
        return 2;
    }
    const std::string title = argc > 1 ? argv[1] : "The Dravik";
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "dravik-xclose: cannot open display\n");
        return 3;
    }
    const Window window = findWindow(display, DefaultRootWindow(display), title);
    if (!window) {
        std::fprintf(stderr, "dravik-xclose: no window titled \"%s\"\n", title.c_str());
        XCloseDisplay(display);
        return 1;
    }

    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    // XCloseDisplay flushes the request and waits for the server to take it.
    XSync(display, False);
    XCloseDisplay(display);
    return sent ? 0 : 3;
}
