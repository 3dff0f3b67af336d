// The actor file: which skeleton, repertoire and skin make up an actor.
//
//   <actor>
//     <skeleton name="fighter.skel"/>     registry name = file path
//     <repetoire name="fighter.xml"/>     repertoire ID = file path
//     <skin name="fighter.bmp"/>          material name = texture image path
//   </actor>
//
// The three children may come in any order; each is the first child node of
// "actor" with that name and counts only if that node is an element.
#include <tinyxml.h>

#include <cstdio>

#include "actors/actor_xml.h"
#include "actors/animated_model.h"
#include "actors/repertoire_registry.h"
#include "render/material.h"
#include "render/material_registry.h"
#include "skeleton/skeleton_registry.h"

bool AnimatedModel::loadActorFile(const std::string& fileName) {
    TiXmlDocument document;
    if (!loadXmlFile(document, fileName)) {
        std::printf("Error loading actor file: %s\n", fileName.c_str());
        return false;
    }

    TiXmlHandle actor = TiXmlHandle(&document).FirstChild("actor");
    TiXmlElement* skeletonNode = actor.FirstChild("skeleton").ToElement();
    TiXmlElement* repertoireNode = actor.FirstChild("repetoire").ToElement();
    TiXmlElement* skinNode = actor.FirstChild("skin").ToElement();

    if (!skeletonNode) {
        std::printf("Bad XML format - no skeleton node\n");
        return false;
    }
    const char* skeleton = skeletonNode->Attribute("name");
    if (!skeleton) {
        std::printf("Bad XML format - no skeleton name\n");
        return false;
    }
    if (!loadSkeleton(skeleton, skeleton)) {
        std::printf("Error loading skeleton");
        return false;
    }
    setSkeleton(skeleton);

    if (!repertoireNode) {
        std::printf("Bad XML format - no repetoire node\n");
        return false;
    }
    const char* repertoireId = repertoireNode->Attribute("name");
    if (!repertoireId) return false;
    if (!loadRepertoire(repertoireId, repertoireId)) {
        std::printf("Error loadinf repetoire %s\n", repertoireId);
        return false;
    }
    repertoire = findRepertoire(repertoireId);

    if (!skinNode) {
        std::printf("Bad XML format - no skin node\n");
        return false;
    }
    const char* skin = skinNode->Attribute("name");
    if (!skin) return false;
    // A skin already registered is used as the first actor that named it made it.
    if (Material* material = createMaterial(skin)) {
        material->setAmbient(1.0f, 1.0f, 1.0f);
        material->loadTexture(skin, true);
    }
    setSkin(skin);
    return true;
}
