// The neutral character: what every import front end (glTF, BVH, assimp for
// FBX and COLLADA) hands to the one conversion that writes a content folder.
//
// It holds the source as the source means it, in the source's own units and
// axes: the conversion alone re-bases the root, scales, turns the axes,
// re-orders and renames bones, normalises weights, packs the atlas and
// resamples clips, so that every front end gets the same treatment and the
// same report.
//
// Conventions (as in the runtime's math): matrices are row-major and act on
// column vectors, translation in elements 3, 7, 11; quaternions are w, x, y,
// z; a local transform is T · R · S; times are seconds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "offline/transformd.h"

// The offline library's double-precision types, under the names the import
// code reads best with.
using ImportMatrix = Matrix4d;
constexpr ImportMatrix kImportIdentity = kIdentity4d;
// The axis change of a Z-up source, whether forced or detected: +X stays, +Z
// becomes up and -Y the front (rows: right, up, front), as Blender and 3ds Max
// have it.
constexpr ImportMatrix kZUpToYUp = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
using ImportVec3 = Vec3d;
using ImportQuat = Quatd;
using ImportTransform = Transformd;

struct ImportJoint {
    std::string name;  // as the source names it; may be empty or longer than the format holds
    int parent = -1;   // index into ImportCharacter::joints, or -1; parents need not come first
    // The rest transform relative to the parent: what the joint does when no
    // channel of a clip drives it.
    ImportTransform rest;
    // For a joint with no parent joint: the fixed world transform of
    // everything above it in the source scene (a Z-up node, a scaled group).
    ImportMatrix above = kImportIdentity;
    // Takes a point of the skin's mesh space into this joint's space in the
    // source's bind pose (glTF inverseBindMatrices, assimp's offset matrix,
    // COLLADA's inverse bind times the bind shape matrix). False for a joint no
    // vertex is bound to and the source gives none for: the conversion then
    // uses the inverse of the joint's rest world transform.
    bool hasInverseBind = false;
    ImportMatrix inverseBind = kImportIdentity;
};

struct ImportInfluence {
    int joint = 0;       // index into ImportCharacter::joints
    float weight = 0.0f;  // as stored: may be zero, and the sums need not be 1
};

struct ImportVertex {
    std::array<double, 3> position{0, 0, 0};  // the skin's mesh space, bind pose
    std::array<double, 3> normal{0, 1, 0};
    std::array<double, 2> texCoord{0, 0};  // glTF convention: v = 0 at the image's top row
    std::vector<ImportInfluence> influences;  // every influence the source stores
    // The joint a vertex with no non-zero influence follows: the joint of the
    // node that carries its mesh, or that node's nearest joint ancestor.
    int homeJoint = 0;
};

struct ImportImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4, top row first
};

struct ImportMaterial {
    std::string name;
    std::array<float, 4> baseColor{1, 1, 1, 1};  // multiplies the texture
    int image = -1;                               // index into ImportCharacter::images, or -1
};

struct ImportTriangle {
    std::array<uint32_t, 3> vertices{};  // counter-clockwise seen from outside
    int material = -1;                   // index into ImportCharacter::materials, or -1
};

// One morph target (blend shape) of one mesh node: an offset of every
// vertex's position and normal in the skin's mesh space, zero for the
// vertices of other meshes.
struct ImportMorphTarget {
    std::string name;            // the source's, or made up
    double defaultWeight = 0.0;  // the weight shown when no clip sets one
    std::vector<std::array<double, 3>> positionDeltas;  // one per ImportCharacter::vertices
    std::vector<std::array<double, 3>> normalDeltas;    // likewise
};

enum class ImportPath { Translation, Rotation, Scale, Weights };
enum class ImportInterpolation { Step, Linear, CubicSpline };

// One animated property of one joint, keyed on its own times.
struct ImportChannel {
    int joint = 0;
    ImportPath path = ImportPath::Rotation;
    ImportInterpolation interpolation = ImportInterpolation::Linear;
    std::vector<double> times;  // seconds, non-decreasing
    // Per key: 3 numbers (translation, scale), 4 (rotation w, x, y, z) or the
    // morph weight count; CubicSpline stores in-tangent, value, out-tangent.
    std::vector<double> values;
    int componentsPerKey = 4;  // numbers in one value (not counting tangents)
    // Weights: the morph target the value's first number weighs (the next
    // ones weigh the targets after it), or -1 when the node has none read.
    int firstMorphTarget = -1;

    // The numbers one key stores: componentsPerKey, three times that for a
    // cubic spline. A channel whose values are fewer than times * keyStride()
    // is refused by checkCharacter; the accessors below assume it was not.
    bool cubic() const { return interpolation == ImportInterpolation::CubicSpline; }
    size_t keyStride() const { return static_cast<size_t>(componentsPerKey) * (cubic() ? 3 : 1); }
    // Key k's value: componentsPerKey numbers (a cubic spline's middle one).
    const double* keyValue(size_t k) const { return keyPart(k, cubic() ? 1 : 0); }
    // A cubic spline's tangents at key k, per second.
    const double* inTangent(size_t k) const { return keyPart(k, 0); }
    const double* outTangent(size_t k) const { return keyPart(k, 2); }

private:
    const double* keyPart(size_t k, size_t part) const {
        return values.data() + k * keyStride() + part * static_cast<size_t>(componentsPerKey);
    }
};

struct ImportClip {
    std::string name;  // may be empty
    std::vector<ImportChannel> channels;
};

struct ImportCharacter {
    std::string format;  // "glTF", "BVH", "FBX", "COLLADA": for the report alone
    // The clips are frames of a capture: every joint keyed at every frame,
    // linearly between them. Such keys are samples, not a pose an animator
    // set, so the conversion resamples them to the tolerance instead of
    // keeping each one.
    bool capturedFrames = false;
    std::vector<ImportJoint> joints;
    std::vector<ImportVertex> vertices;  // empty: no skin (the conversion makes a mannequin)
    std::vector<ImportTriangle> triangles;
    std::vector<ImportMaterial> materials;
    std::vector<ImportImage> images;
    std::vector<ImportClip> clips;
    std::vector<ImportMorphTarget> morphTargets;
    // Source axes and units, folded into the one scale and axis change the
    // conversion reports: sourceToYUp turns the source's up axis into +Y and
    // its front into +Z (a pure rotation); metresPerUnit is what the file says
    // one unit is, 0 when it does not say.
    ImportMatrix sourceToYUp = kImportIdentity;
    double metresPerUnit = 0.0;
    // What the front end read and what it could not carry into this record,
    // one line each, for the report.
    std::vector<std::string> notes;
    std::vector<std::string> warnings;
};

// A joint as a report or a refusal names it: "joint 'Name'", or, for a joint
// without a name, "joint 7 (unnamed)" (its index among the source's joints).
inline std::string importJointLabel(const ImportCharacter& c, size_t j) {
    const std::string& name = c.joints[j].name;
    return name.empty() ? "joint " + std::to_string(j) + " (unnamed)" : "joint '" + name + "'";
}

// Options a front end reads; the conversion's own options live with it.
struct ImportReadOptions {
    bool verbose = false;
};
