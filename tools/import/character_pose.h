// Evaluates a neutral character straight from the source's definition, in the
// source's units and axes: joint world matrices at a clip time and the skin
// deformed by them. The conversion uses it to find the bind pose, the height
// and the error of what it resamples or drops; the tests use it as the
// reference that an imported folder must reproduce.
//
// Sampling follows glTF's rules, which the other front ends map onto: before
// the first key the first value holds, after the last key the last; Step
// holds a key's value until the next key; Linear interpolates translation and
// scale linearly and rotation by the shorter slerp; CubicSpline is the
// Hermite curve through the values with tangents scaled by the key interval.
// Rotations are normalised after every evaluation. The matrix and rotation
// helpers are the offline library's (offline/matrix4d.h, quaterniond.h,
// transformd.h).
#pragma once

#include <array>
#include <vector>

#include "import/character.h"
#include "offline/matrix4d.h"
#include "offline/quaterniond.h"
#include "offline/transformd.h"

// One channel's value at `time`: 3 numbers (translation, scale) or 4
// (rotation w, x, y, z), or componentsPerKey numbers (weights).
std::vector<double> sampleChannel(const ImportChannel& channel, double time);
// The same into `out`, which holds componentsPerKey numbers.
void sampleChannelInto(const ImportChannel& channel, double time, double* out);

// The local transform of every joint at `time` of `clip` (its rest transform
// where no channel drives it); clip may be null for the rest pose.
std::vector<ImportTransform> sampleLocalTransforms(const ImportCharacter& character, const ImportClip* clip,
                                                   double time);
// The same into `locals` (resized to the joints), allocating nothing once it
// has their size: what an evaluation at many times uses.
void sampleLocalTransformsInto(const ImportCharacter& character, const ImportClip* clip, double time,
                               std::vector<ImportTransform>& locals);
// World matrices from local transforms: above · ... · parent · local. Any
// joint order; a cycle in the parents leaves the joints on it at identity.
std::vector<ImportMatrix> jointWorldMatrices(const ImportCharacter& character,
                                             const std::vector<ImportTransform>& locals);
// The order jointWorldMatrices fills the joints in (each after its parent),
// and which stay at identity (on a cycle of parents, or walked into one);
// found once for a character, it makes every later walk a plain loop.
struct JointWalk {
    std::vector<size_t> order;
    std::vector<char> onCycle;
};
JointWalk jointWalk(const ImportCharacter& character);
// jointWorldMatrices along a walk found before, into `world`.
void jointWorldMatricesInto(const ImportCharacter& character, const JointWalk& walk,
                            const std::vector<ImportTransform>& locals, std::vector<ImportMatrix>& world);

// The clip's length: its last key time (0 for a clip with no keys).
double clipDuration(const ImportClip& clip);

// The inverse bind matrix a joint skins with: the source's own, or else the
// inverse of its world matrix in the rest pose.
ImportMatrix effectiveInverseBind(const ImportCharacter& character, const std::vector<ImportMatrix>& restWorld,
                                  int joint);

struct SkinnedVertex {
    ImportVec3 position{0, 0, 0};
    ImportVec3 normal{0, 1, 0};  // unit length, or zero when degenerate
};

// Linear blend skinning: per vertex the weighted sum over its non-zero
// influences of world · inverseBind · position, the weights normalised to
// sum 1; a vertex with no non-zero weight follows its home joint.
std::vector<SkinnedVertex> skinVertices(const ImportCharacter& character, const std::vector<ImportMatrix>& world);
// Every joint's effectiveInverseBind, found once for skinning many poses.
std::vector<ImportMatrix> inverseBindMatrices(const ImportCharacter& character);
// What skinVertices finds of every vertex before it skins it, found once for
// skinning many poses: its influences with their weights (vertex v's from
// first[v] to first[v + 1]), whether it has any, and the inverse binds.
struct SkinWeights {
    std::vector<size_t> first;
    std::vector<size_t> joints;
    std::vector<double> weights;
    std::vector<char> skinned;
    std::vector<ImportMatrix> inverseBinds;
};
SkinWeights skinWeights(const ImportCharacter& character);
// The positions skinVertices gives into `out` (`skinning` holds the
// skinning matrices between calls).
void skinPositionsInto(const ImportCharacter& character, const std::vector<ImportMatrix>& world,
                       const SkinWeights& weights, std::vector<ImportMatrix>& skinning, std::vector<ImportVec3>& out);
