// Application: the abstract object the frame loop drives. The World is the one
// implementation. Nothing here needs SDL, only (for draw3D and drawOverlay) a
// current OpenGL context.
#pragma once

#include <cstdint>
#include <set>

#include "actors/message.h"

class Application {
public:
    virtual ~Application() = default;

    // Builds the scene once, after the window and the OpenGL context exist.
    virtual bool init() = 0;
    // Called with the perspective projection and an identity model-view.
    virtual void draw3D() = 0;
    // Called with the pixel projection (origin top-left, y down) and an
    // identity model-view.
    virtual void drawOverlay() = 0;
    // Consumes the queued messages and advances one frame.
    virtual void update() = 0;

    void setScreenSize(int32_t width_, int32_t height_) {
        width = width_;
        height = height_;
    }

    // Queues a copy. A message whose time stamp equals a queued one's is
    // dropped: the queue is a set ordered by time stamp.
    void postMessage(const Message& message) { messages.insert(message); }

    int32_t width = 0;
    int32_t height = 0;
    std::set<Message> messages;
};
