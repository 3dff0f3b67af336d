// Message: the one record in which input travels through the system. The world
// queues messages ordered by their time stamps; actors keep copies in their
// inboxes and read only type and key.
#pragma once

#include <cstdint>

#include "core/timer.h"
#include "math/vec3.h"

enum MessageType : int32_t {
    MSG_KEY = 0,           // key: low 8 bits of the key symbol; vector: pointer (x, y, 0)
    MSG_MOUSE_MOTION = 4,  // vector: (orbit x, orbit y, zoom) in pixels moved
    MSG_NONE = 5,          // construction default; never queued
};

struct Message {
    int32_t type = MSG_NONE;
    TimeStamp timestamp;  // taken at construction; copies keep it
    Vec3 vector;
    int32_t key = 0;

    void set(int32_t type_, const Vec3& vector_, int32_t key_) {
        type = type_;
        vector = vector_;
        key = key_;
    }

    bool operator<(const Message& other) const { return timestamp < other.timestamp; }
};
