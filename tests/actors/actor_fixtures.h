// Small files for the actor tests: a two-bone skeleton with its "pelvis" at
// the node origin, straight-stepping animations, repertoire and actor files
// written as XML text. Everything goes into the test's TempDir, so every
// registry name (which is the file path) is unique to the test.
#pragma once

#include <string>
#include <vector>

#include "offline/anim_writer.h"
#include "offline/skel_writer.h"
#include "support/temp_dir.h"

namespace fixtures {

constexpr int kBones = 2;

// Bone 0 "pelvis" at the origin, bone 1 "spine" one unit above it; one
// triangle bound to the pelvis.
inline SkelFile pelvisSkeleton() {
    SkelFile file;
    SkelBoneRecord pelvis;
    pelvis.name = "pelvis";
    SkelBoneRecord spine;
    spine.name = "spine";
    spine.position = {0.0f, 1.0f, 0.0f};
    spine.parent = 0;
    const float inverseBind[16] = {1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1, 0, 0, 0, 0, 1};
    spine.inverseBindColumnMajor = toColumnMajor(inverseBind);
    file.bones = {pelvis, spine};
    for (int i = 0; i < 3; ++i) {
        SkelVertexRecord vertex;
        vertex.position = {static_cast<float>(i == 1), static_cast<float>(i == 2), 0.0f};
        vertex.bones = {0};
        vertex.weights = {1.0f};
        file.vertices.push_back(vertex);
    }
    SkelTriangleRecord triangle;
    triangle.vertices = {0, 1, 2};
    triangle.normals = {0, 0, 0};
    triangle.texCoords = {0, 1, 2};
    file.triangles = {triangle};
    file.normals = {{0.0f, 0.0f, 1.0f}};
    file.texCoords = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
    return file;
}

inline std::string writeSkeleton(const TempDir& dir, const std::string& name) {
    const std::string path = dir.file(name);
    writeSkel(path, pelvisSkeleton());
    return path;
}

// An animation of kBones bones lasting durationMs that moves the root
// straight along +Z by distance and turns the spine by spineAngle about X.
inline std::string writeAnimation(const TempDir& dir, const std::string& name, float durationMs,
                                  float distance = 1.0f, float spineAngle = 0.0f) {
    AnimFile file;
    file.bones.resize(kBones);
    file.bones[0].name = "pelvis";
    file.bones[0].keys = {AnimRotationKey{0.0f, 0.0f, 0.0f, 0.0f}};
    file.bones[1].name = "spine";
    file.bones[1].keys = {AnimRotationKey{0.0f, 0.0f, 0.0f, 0.0f}, AnimRotationKey{durationMs, spineAngle, 0.0f, 0.0f}};
    file.translationKeys = {AnimTranslationKey{0.0f, 0.0f, 0.0f, 0.0f},
                            AnimTranslationKey{durationMs, 0.0f, 0.0f, distance}};
    const std::string path = dir.file(name);
    writeAnim(path, file);
    return path;
}

// <att s="style" w="weight"/>; an empty weight leaves "w" out.
struct Att {
    std::string style;
    std::string weight;
};

inline std::string animEntry(const std::string& path, const std::string& action, const std::vector<Att>& atts = {},
                             const std::string& element = "anim") {
    std::string xml = "<" + element + " name=\"" + path + "\">";
    for (const Att& att : atts) {
        xml += "<att s=\"" + att.style + "\"";
        if (!att.weight.empty()) xml += " w=\"" + att.weight + "\"";
        xml += "/>";
    }
    return xml + "<action s=\"" + action + "\"/></" + element + ">";
}

inline std::string repertoireXml(const std::string& entries) {
    return "<?xml version=\"1.0\"?>\n<repetoire>\n<animations>\n" + entries + "\n</animations>\n</repetoire>\n";
}

inline std::string actorXml(const std::string& skeleton, const std::string& repertoire, const std::string& skin) {
    return "<actor>\n<skeleton name=\"" + skeleton + "\"/>\n<repetoire name=\"" + repertoire + "\"/>\n<skin name=\"" +
           skin + "\"/>\n</actor>\n";
}

}  // namespace fixtures
