/*
 * Builds the demo fighter's skeleton, skin texture and clips in memory and writes them, with the
 * two XML files that tie them together, into one folder. The XML and the output paths use the same
 * name constants, so they cannot drift apart. bakeContent() writes the XML last and stops at the
 * first failure, leaving the files already written in place.
 */
#include "bake/content.h"

#include "bake/motion.h"
#include "bake/skin_mesh.h"
#include "bake/skin_texture.h"
#include "offline/anim_writer.h"
#include "offline/bmp_writer.h"
#include "offline/byte_writer.h"
#include "offline/content_xml.h"
#include "offline/skel_writer.h"

namespace bake {

const char* const kSkeletonFile = "fighter.skel";
const char* const kSkinFile = "fighter_skin.bmp";
const char* const kRepertoireFile = "fighter.rep.xml";
const char* const kActorFile = "dravik.xml";
const char* const kIdleFile = "idle.anim";
const char* const kAmateurStepFile = "step_amateur.anim";
const char* const kEnergeticStepFile = "step_energetic.anim";

std::string repertoireXml() {
    // The leading :: is needed to reach the offline library's function, which this one's name
    // hides inside the namespace. The idle entry's empty style means it carries none.
    return ::repertoireXml({{kIdleFile, "", "idle"},
                            {kAmateurStepFile, "amateur", "step_forward"},
                            {kEnergeticStepFile, "energetic", "step_forward"}});
}

std::string actorXml() { return ::actorXml({kSkeletonFile, kRepertoireFile, kSkinFile}); }

bool bakeContent(const std::string& outDir, std::string& error) {
    auto path = [&](const char* name) { return outDir + "/" + name; };
    auto fail = [&](const char* name) {
        error = "cannot write " + path(name);
        return false;
    };
    if (!writeSkel(path(kSkeletonFile), buildFighterSkel())) return fail(kSkeletonFile);
    if (!writeBmp(path(kSkinFile), paintFighterSkin())) return fail(kSkinFile);
    if (!writeAnim(path(kIdleFile), bakeClip(idleClip()))) return fail(kIdleFile);
    if (!writeAnim(path(kAmateurStepFile), bakeClip(amateurStepClip()))) return fail(kAmateurStepFile);
    if (!writeAnim(path(kEnergeticStepFile), bakeClip(energeticStepClip()))) return fail(kEnergeticStepFile);
    if (!writeFileBytes(path(kRepertoireFile), repertoireXml())) return fail(kRepertoireFile);
    if (!writeFileBytes(path(kActorFile), actorXml())) return fail(kActorFile);
    return true;
}

}  // namespace bake
