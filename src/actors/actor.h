// Actor: one animated character of the scene. It bundles its animated model
// (skeleton instance, skin, repertoire, current animation) with an inbox of
// input messages, a link to its opponent and lines of status text for the
// overlay. What an actor does with its messages is its subclass's business.
#pragma once

#include <string>
#include <vector>

#include "actors/animated_model.h"
#include "actors/message.h"
#include "math/vec3.h"

class Actor {
public:
    // Fills the model from an actor file (see AnimatedModel::loadActorFile).
    bool load(const std::string& fileName) { return model.loadActorFile(fileName); }
    AnimatedModel& getModel() { return model; }
    const AnimatedModel& getModel() const { return model; }

    void setPosition(const Vec3& position) { model.setPosition(position); }
    // A turn of angle radians about the vertical axis.
    void setHeading(float angle) { model.setOrientation(0.0f, angle, 0.0f); }
    // Advances the animation; once per frame, after processMessages.
    void update() { model.update(); }
    // Draws the model and its skin under the model's transform.
    void draw() { model.drawTree(); }

    // The caller keeps both actors alive together.
    void setOpponent(Actor* actor) { opponent = actor; }
    void postMessage(const Message& message) { inbox.push_back(message); }
    // Line index of the status text, or empty past the last line.
    std::string overlayLine(unsigned index) const {
        return index < overlayLines.size() ? overlayLines[index] : std::string();
    }

    // Consumes the inbox; once per frame, before update.
    virtual void processMessages() = 0;

    AnimatedModel model;
    std::vector<Message> inbox;
    Actor* opponent = nullptr;
    std::vector<std::string> overlayLines;

protected:
    Actor() = default;
    // Not virtual: actors are destroyed as the concrete type that holds them.
    ~Actor() = default;
};
