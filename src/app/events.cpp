/*
 * Translates window events into messages for one registered target. pumpEvents drains SDL's queue
 * and hands each event to a handler; button handlers only change the shared drag state, which the
 * motion handler then reads to decide what a movement means. Until setMessageTarget has been given
 * an object, posted messages are dropped.
 */
#include "app/events.h"

#include <SDL.h>

#include "app/application.h"

DragState dragState;

namespace {
Application* messageTarget = nullptr;

void post(const Message& message) {
    if (messageTarget) messageTarget->postMessage(message);
}
}  // namespace

void setMessageTarget(Application* target) { messageTarget = target; }

void resetDragState() {
    dragState.leftDrag = false;
    dragState.rightDrag = false;
}

void onKeyDown(int32_t symbol, int32_t x, int32_t y) {
    if (symbol < 0 || symbol > 255) return;
    Message message;
    message.set(MSG_KEY, Vec3(static_cast<float>(x), static_cast<float>(y), 0.0f), symbol & 0xff);
    post(message);
}

void onMouseMotion(int32_t x, int32_t y) {
    Vec3 v;
    if (dragState.leftDrag) {
        // A left drag from (100, 50) to (104, 47) gives x = 4 and y = -3.
        v.x = static_cast<float>(x) - static_cast<float>(dragState.lastMouseX);
        v.y = static_cast<float>(y) - static_cast<float>(dragState.lastMouseY);
    }
    if (dragState.rightDrag) v.z = static_cast<float>(y) - static_cast<float>(dragState.lastMouseY);
    Message message;
    message.set(MSG_MOUSE_MOTION, v, 0);
    post(message);
    // Recorded after the differences are taken, and without a drag too, so that each difference
    // covers one motion event only.
    dragState.lastMouseX = x;
    dragState.lastMouseY = y;
}

void onMouseButton(int32_t button, int32_t state, int32_t x, int32_t y) {
    const bool pressed = state == SDL_PRESSED;
    if (button == SDL_BUTTON_LEFT) {
        // A press while the other button is dragging takes the else branch and starts nothing, so
        // these handlers never have both drags on at once.
        if (!dragState.rightDrag && pressed) {
            dragState.lastMouseX = x;
            dragState.lastMouseY = y;
            dragState.leftDrag = true;
        } else {
            dragState.leftDrag = false;
        }
    } else if (button == SDL_BUTTON_RIGHT) {
        if (!dragState.leftDrag && pressed) {
            // The drag is measured from where the button went down, not from the last motion
            // event.
            dragState.lastMouseX = x;
            dragState.lastMouseY = y;
            dragState.rightDrag = true;
        } else {
            dragState.rightDrag = false;
        }
    }
}

bool pumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_KEYDOWN: {
                int x = 0, y = 0;
                // SDL's key events carry no pointer position, so it is asked for separately.
                SDL_GetMouseState(&x, &y);
                onKeyDown(event.key.keysym.sym, x, y);
                break;
            }
            case SDL_MOUSEMOTION:
                onMouseMotion(event.motion.x, event.motion.y);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                onMouseButton(event.button.button, event.button.state, event.button.x, event.button.y);
                break;
            case SDL_QUIT:
                return false;
            default:
                break;
        }
    }
    return true;
}
