#include "app/crowd_scene.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "actors/animated_model.h"
#include "math/matrix4.h"
#include "actors/clip_list.h"
#include "animation/animation_registry.h"
#include "app/camera_framing.h"
#include "render/material_registry.h"
#include "render/skinned_mesh.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_registry.h"

namespace {

// The clips of a model's repertoire that fit its skeleton.
std::vector<const Animation*> playableClips(const AnimatedModel& model, const Skeleton& skeleton) {
    std::vector<const Animation*> clips;
    if (!model.repertoire) return clips;
    for (const Clip& clip : repertoireClips(*model.repertoire)) {
        const Animation* animation = animationRegistry.findAnimation(clip.animation);
        if (animation && animation->boneCount == skeleton.boneCount && animation->duration > 0.0f)
            clips.push_back(animation);
    }
    return clips;
}

// The widest horizontal extent of a model's skin at rest, 0 without one.
float footprint(const AnimatedModel& model) {
    SceneBounds bounds;
    addBindPoseBounds(model, bounds);
    if (bounds.empty) return 0.0f;
    return std::max(bounds.max.x - bounds.min.x, bounds.max.z - bounds.min.z);
}

}  // namespace

CrowdScene::CrowdScene() = default;

CrowdScene::~CrowdScene() = default;

void CrowdScene::build(const AnimatedModel& first, const AnimatedModel& second, uint32_t count,
                       const TimeStamp& start) {
    start_ = start;
    struct Character {
        Skeleton* skeleton;
        std::vector<const Animation*> clips;
        std::string skin;
    };
    std::vector<Character> characters;
    float size = 0.0f;
    for (const AnimatedModel* model : {&first, &second}) {
        Skeleton* skeleton = model->hasSkeleton ? skeletonRegistry.findSkeleton(model->skeletonName) : nullptr;
        if (!skeleton) continue;
        characters.push_back(Character{skeleton, playableClips(*model, *skeleton), model->skinName});
        size = std::max(size, footprint(*model));
    }
    if (characters.empty() || count == 0) return;

    // A square grid behind the fighters as the camera starts (it looks
    // along -x at the fighters, who stand at z = ±2), centred between them,
    // each copy two of its widths from the next, facing the camera.
    const float spacing = size > 0.0f ? 2.0f * size : 1.5f;
    Matrix4 facing;
    facing.setRotationY(1.5707963f);
    const uint32_t columns = uint32_t(std::ceil(std::sqrt(double(count))));
    copies_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const Character& character = characters[i % characters.size()];
        Copy copy;
        copy.mesh.reset(new SkinnedMesh(character.skeleton));
        copy.skin = character.skin;
        if (!character.clips.empty()) {
            copy.clip = character.clips[(i / characters.size()) % character.clips.size()];
            // Phases spread by a step that is no whole fraction of a clip.
            copy.phase = std::fmod(397.0f * float(i), copy.clip->duration);
        }
        CrowdInstance& instance = crowd_.add(*copy.mesh);
        instance.play(copy.clip);
        const float z = (float(i % columns) - 0.5f * float(columns - 1)) * spacing;
        const float x = -spacing * float(1 + i / columns);
        instance.base.setTranslation(x, 0.0f, z);
        instance.base.postMultiply(facing);
        copies_.push_back(std::move(copy));
    }
}

void CrowdScene::update(const TimeStamp& now) {
    const float elapsed = float(1000.0 * start_.secondsUntil(now));
    for (size_t i = 0; i < copies_.size(); ++i) {
        const Copy& copy = copies_[i];
        if (!copy.clip) continue;
        // Over and over: the clip starts again once it has ended.
        float t = std::fmod(copy.phase + elapsed, copy.clip->duration);
        if (t < 0.0f) t += copy.clip->duration;
        crowd_[i].time = t;
    }
    crowd_.evaluate();
}

void CrowdScene::draw() {
    const std::string* skin = nullptr;
    for (size_t i = 0; i < copies_.size(); ++i) {
        Copy& copy = copies_[i];
        if (!skin || *skin != copy.skin) {
            applyMaterial(copy.skin);
            skin = &copy.skin;
        }
        Matrix4 placement = crowd_[i].placement;
        placement.transpose();
        glPushMatrix();
        glMultMatrixf(placement.m);
        copy.mesh->draw();
        glPopMatrix();
    }
}
