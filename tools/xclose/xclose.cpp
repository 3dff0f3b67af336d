// dravik-xclose: asks the viewer's window to close, the way a window manager
// does when the user clicks its close button: a WM_PROTOCOLS client message
// carrying WM_DELETE_WINDOW, sent to the top-level window with XSendEvent.
// SDL turns that message into SDL_QUIT, so the viewer leaves its frame loop
// through its ordinary quit path.
//
//   dravik-xclose [title]     title defaults to "The Dravik"
//
// Uses $DISPLAY. Exit status: 0 sent, 1 no window with that title, 2 no
// display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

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
    const std::string title = argc > 1 ? argv[1] : "The Dravik";
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "dravik-xclose: cannot open display\n");
        return 2;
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
    return sent ? 0 : 2;
}
