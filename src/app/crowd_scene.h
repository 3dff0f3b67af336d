// CrowdScene: the viewer's crowd (`dravik --crowd N`): N copies of the two
// fighters' characters, taken in turn, on a grid behind the fighters as the
// camera starts, facing it. Each copy plays one of its character's repertoire
// clips over and over from a phase of its own, on the playback clock; a
// Crowd evaluates all of them on every core the process may use, then they
// are drawn one after the other with their character's skin.
//
// build allocates (the meshes, the crowd); frames allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/timer.h"
#include "crowd/crowd.h"

class AnimatedModel;
class Animation;
class SkinnedMesh;

class CrowdScene {
public:
    CrowdScene();
    ~CrowdScene();
    CrowdScene(const CrowdScene&) = delete;
    CrowdScene& operator=(const CrowdScene&) = delete;

    // count copies of first's and second's characters in turn; a model
    // without a skeleton adds none (so neither loaded: an empty crowd). The
    // grid's spacing comes from the characters' bind-pose size. start:
    // the playback time the phases count from.
    void build(const AnimatedModel& first, const AnimatedModel& second, uint32_t count, const TimeStamp& start);
    size_t size() const { return copies_.size(); }
    unsigned threads() const { return crowd_.threads(); }

    // One frame at playback time now: every copy's clip time, then the crowd.
    void update(const TimeStamp& now);
    // Every copy, placed, with its character's skin material.
    void draw();

private:
    struct Copy {
        std::unique_ptr<SkinnedMesh> mesh;
        const Animation* clip = nullptr;  // null: the bind pose
        float phase = 0.0f;               // ms into clip at start
        std::string skin;
    };
    // Declared before the crowd, whose instances pose the meshes.
    std::vector<Copy> copies_;
    Crowd crowd_;
    TimeStamp start_;
};
