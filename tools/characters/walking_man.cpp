/*
 * Chains the glTF reader and the importer's conversion and hands out the skeleton and the first
 * clip. skel and anim are assigned only after both steps succeeded and a clip exists, so a failure
 * leaves them as they were.
 */
#include "characters/walking_man.h"

#include "import/conversion.h"
#include "import/gltf_reader.h"

bool readWalkingMan(const std::string& glbPath, SkelFile& skel, AnimFile& anim, std::string& reason) {
    ImportCharacter character;
    if (!readGltfCharacter(glbPath, ImportReadOptions{}, character, reason)) return false;
    Conversion conversion;
    if (!convertCharacter(character, ConversionOptions{}, conversion, reason)) return false;
    if (conversion.clips.empty()) {
        reason = "the walking man has no clip";
        return false;
    }
    skel = conversion.skin.skel;
    anim = conversion.clips.front().anim;
    return true;
}
