#include "characters/crowd_characters.h"

#include "bake/motion.h"
#include "bake/skin_mesh.h"
#include "characters/walking_man.h"
#include "offline/anim_writer.h"
#include "offline/skel_writer.h"

namespace {

bool loadSkeleton(const SkelFile& file, Skeleton& skeleton, std::string& reason) {
    const std::string bytes = encodeSkel(file);
    if (skeleton.loadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) return true;
    reason = "the skeleton does not load";
    return false;
}

bool addClip(const AnimFile& file, CrowdCharacter& character, std::string& reason) {
    const std::string bytes = encodeAnim(file);
    std::unique_ptr<Animation> clip(new Animation());
    if (!clip->loadFromMemory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
        reason = "a clip does not load";
        return false;
    }
    character.clips.push_back(std::move(clip));
    return true;
}

}  // namespace

bool loadFighterCharacter(CrowdCharacter& character, std::string& reason) {
    if (!loadSkeleton(bake::buildFighterSkel(), character.skeleton, reason)) return false;
    for (const bake::Clip& clip : {bake::idleClip(), bake::amateurStepClip(), bake::energeticStepClip()})
        if (!addClip(bake::bakeClip(clip), character, reason)) return false;
    return true;
}

bool loadWalkingManCharacter(const std::string& glbPath, CrowdCharacter& character, std::string& reason) {
    SkelFile skel;
    AnimFile walk;
    if (!readWalkingMan(glbPath, skel, walk, reason)) return false;
    return loadSkeleton(skel, character.skeleton, reason) && addClip(walk, character, reason);
}
