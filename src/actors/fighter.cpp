#include "actors/fighter.h"

#include <cmath>
#include <cstdio>

#include "actors/clip_list.h"
#include "math/matrix4.h"

namespace {

// The translation column of the named bone's world matrix; the world origin
// when the model has no skeleton or no such bone.
Vec3 bonePosition(const AnimatedModel& model, const char* boneName) {
    Matrix4 world;
    model.boneMatrix(boneName, world);
    return Vec3(world.m[3], world.m[7], world.m[11]);
}

}  // namespace

void Fighter::processMessages() {
    for (const Message& message : inbox) {
        if (message.type != MSG_KEY) continue;
        if (message.key == '1' || message.key == '3') {
            overlayLines[0] = "step_forward amateur";
            model.setStyleWeight("amateur", 1.0f);
            model.setStyleWeight("energetic", 0.0f);
        } else if (message.key == '2' || message.key == '4') {
            overlayLines[0] = "step_forward energetic";
            model.setStyleWeight("amateur", 0.0f);
            model.setStyleWeight("energetic", 1.0f);
        } else {
            continue;
        }
        model.playAction("step_forward");
    }
    // Cleared, not released: the next frame's messages reuse the storage.
    inbox.clear();

    if (model.isFinished()) {
        model.playAction("idle");
        overlayLines[0] = "idle";
    }
    overlayLines[1] = model.describe();

    // Without an opponent its pelvis counts as the world origin, like that of
    // a model without a skeleton.
    const Vec3 target = opponent ? bonePosition(opponent->getModel(), "pelvis") : Vec3();
    const Vec3 own = bonePosition(model, "pelvis");
    Vec3 d;
    d.difference(target, own);
    const float radians = static_cast<float>(std::atan2(static_cast<double>(d.x), static_cast<double>(d.z)));
    const float degrees = radians * 180.0f / 3.14159f;
    char text[64];
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(degrees));
    overlayLines[2] = text;
}

bool Fighter::playNeighbourClip(int direction) {
    if (!model.repertoire) return false;
    const std::vector<Clip> clips = repertoireClips(*model.repertoire);
    if (clips.empty()) return false;
    const std::string& from = pickedClip.empty() ? model.animationName : pickedClip;
    const Clip& clip = clips[neighbourClip(clips, from, direction)];
    if (!model.playAnimation(clip.animation)) return false;
    pickedClip = clip.animation;
    overlayLines[0] = clip.action;
    overlayLines[1] = model.describe();
    return true;
}

void Fighter::restart() {
    model.resetToStart();
    std::vector<Message>().swap(inbox);
    pickedClip.clear();
    overlayLines.assign(4, std::string());
}
