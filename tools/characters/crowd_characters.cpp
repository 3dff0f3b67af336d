/*
 * Fills a CrowdCharacter from encoded bytes, either encoded on the spot or read from files. Both
 * loaders take the skeleton first, then append clips, and stop at the first failure with its
 * reason. A failed call can leave the character partly filled, and nothing here clears old clips,
 * so pass a fresh one.
 */
#include "characters/crowd_characters.h"

#include "bake/motion.h"
#include "bake/skin_mesh.h"
#include "characters/walking_man.h"
#include "offline/anim_writer.h"
#include "offline/skel_writer.h"

namespace {

bool loadSkeleton(const std::string& bytes, Skeleton& skeleton, std::string& reason) {
    if (skeleton.loadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) return true;
    reason = "the skeleton does not load";
    return false;
}

bool addClip(const std::string& bytes, CrowdCharacter& character, std::string& reason) {
    std::unique_ptr<Animation> clip(new Animation());
    if (!clip->loadFromMemory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
        reason = "a clip does not load";
        return false;
    }
    // Reached only once the clip has loaded, so a failure adds no entry.
    character.clips.push_back(std::move(clip));
    return true;
}

}  // namespace

bool loadFighterCharacter(CrowdCharacter& character, std::string& reason) {
    if (!loadSkeleton(encodeSkel(bake::buildFighterSkel()), character.skeleton, reason)) return false;
    // Starting from no clips, the indices follow this list: 0 idle, 1 amateur step, 2 energetic
    // step.
    for (const bake::Clip& clip : {bake::idleClip(), bake::amateurStepClip(), bake::energeticStepClip()})
        if (!addClip(encodeAnim(bake::bakeClip(clip)), character, reason)) return false;
    return true;
}

bool loadWalkingManCharacter(CrowdCharacter& character, std::string& reason) {
    std::string skeleton, walk;
    if (!readWalkingMan(skeleton, walk, reason)) return false;
    return loadSkeleton(skeleton, character.skeleton, reason) && addClip(walk, character, reason);
}
