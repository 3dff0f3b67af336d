// The input layer: SDL 1.2 window events become Messages queued on the
// application. Mouse buttons make no messages; they switch the drag state that
// decides what motion means (left held: orbit, right held: zoom).
#pragma once

#include <cstdint>

class Application;

struct DragState {
    bool leftDrag = false;
    bool rightDrag = false;
    int32_t lastMouseX = 0;
    int32_t lastMouseY = 0;
};

// Process-wide, main thread only.
extern DragState dragState;

// Where messages go; main points it at the World.
void setMessageTarget(Application* target);

// Both drag flags false (main does this before the World's init).
void resetDragState();

// Reads and dispatches all pending events; false when a quit request was
// read (events after it stay unread), true otherwise.
bool pumpEvents();

// Posts MSG_KEY with key = symbol and vector (x, y, 0). Symbols above 255
// (modifiers, arrows) post nothing: their low byte would alias the digits.
void onKeyDown(int32_t symbol, int32_t x, int32_t y);
// Posts MSG_MOUSE_MOTION with the drag's movement since the last position.
void onMouseMotion(int32_t x, int32_t y);
void onMouseButton(int32_t button, int32_t state, int32_t x, int32_t y);
