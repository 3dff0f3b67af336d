// What the conversion refuses before it starts: a neutral character that no
// front end should hand over but an untrusted file can still produce.
#include <cmath>
#include <string>

#include "import/conversion.h"
#include "import/import_limits.h"

namespace {

using import_limits::kMaxClips;
using import_limits::kMaxImagePixels;
using import_limits::kMaxJoints;
using import_limits::kMaxKeysPerClip;
using import_limits::kMaxTriangles;
using import_limits::kMaxVertices;

// N is deduced, so one helper serves the vectors, rotations and matrices alike; an infinity or a
// NaN in any element makes it false. It takes doubles, which is why the float colours of a
// material get a loop of their own.
template <size_t N>
bool allFinite(const std::array<double, N>& a) {
    for (double v : a)
        if (!std::isfinite(v)) return false;
    return true;
}

// Returns false so that a check can set its message and refuse in one return statement.
bool fail(std::string& reason, const std::string& text) {
    reason = text;
    return false;
}

// Gives "joint 3 'hip'", or just "joint 3" where the name is empty. It indexes joints directly, so
// j must be in range.
std::string jointLabel(const ImportCharacter& c, size_t j) {
    return "joint " + std::to_string(j) + (c.joints[j].name.empty() ? "" : " '" + c.joints[j].name + "'");
}

}  // namespace

// Stops at the first problem found and leaves reason untouched on success. The list sizes are
// tested first, so that they bound the work of the loops below, and the joints come before
// whatever refers to them.
bool checkCharacter(const ImportCharacter& c, std::string& reason) {
    if (c.joints.empty()) return fail(reason, "no joints: nothing to animate");
    if (c.joints.size() > kMaxJoints) return fail(reason, "too many joints (" + std::to_string(c.joints.size()) + ")");
    if (c.vertices.size() > kMaxVertices) return fail(reason, "too many vertices");
    if (c.triangles.size() > kMaxTriangles) return fail(reason, "too many triangles");
    if (c.clips.size() > kMaxClips) return fail(reason, "too many clips");
    if (c.morphTargets.size() > 1024) return fail(reason, "too many morph targets");
    // Both delta lists need an entry per vertex, so a target without normal deltas is refused
    // unless the character has no vertices.
    for (const ImportMorphTarget& target : c.morphTargets)
        if (target.positionDeltas.size() != c.vertices.size() || target.normalDeltas.size() != c.vertices.size())
            return fail(reason, "morph target '" + target.name + "' has not one delta per vertex");
    // A skeleton with neither vertices nor triangles passes: it can still be animated.
    if (!c.vertices.empty() && c.triangles.empty()) return fail(reason, "a skin with no triangles");
    if (!allFinite(c.sourceToYUp)) return fail(reason, "a non-finite number in the axis change");

    const size_t jointCount = c.joints.size();
    for (size_t j = 0; j < jointCount; ++j) {
        const ImportJoint& joint = c.joints[j];
        // -1 marks a root. A joint that is its own parent is in range and passes here; the cycle
        // walk below catches it.
        if (joint.parent < -1 || joint.parent >= static_cast<int>(jointCount))
            return fail(reason, jointLabel(c, j) + " has a parent out of range");
        if (!allFinite(joint.rest.translation) || !allFinite(joint.rest.rotation) || !allFinite(joint.rest.scale) ||
            !allFinite(joint.above) || !allFinite(joint.inverseBind))
            return fail(reason, "a non-finite number in " + jointLabel(c, j));
    }
    // A cycle: walking up from any joint must reach a root within jointCount steps.
    for (size_t j = 0; j < jointCount; ++j) {
        // The loop above has proved each parent in range, so p can index joints without another
        // test. With joints 0 and 1 as each other's parent, the walk stops after three steps with
        // p still 0 or more, which no chain of two joints could do.
        int p = c.joints[j].parent;
        size_t steps = 0;
        while (p >= 0 && steps <= jointCount) {
            p = c.joints[static_cast<size_t>(p)].parent;
            ++steps;
        }
        // The joint named is where the walk began, which may hang below the cycle instead of lying
        // on it.
        if (p >= 0) return fail(reason, "a cycle in the joint hierarchy at " + jointLabel(c, j));
    }

    for (size_t v = 0; v < c.vertices.size(); ++v) {
        const ImportVertex& vertex = c.vertices[v];
        if (!allFinite(vertex.position) || !allFinite(vertex.normal) || !allFinite(vertex.texCoord))
            return fail(reason, "a non-finite number in vertex " + std::to_string(v));
        // Required even of a vertex that has influences, since it is what skinning falls back on
        // when none of them weighs.
        if (vertex.homeJoint < 0 || vertex.homeJoint >= static_cast<int>(jointCount))
            return fail(reason, "vertex " + std::to_string(v) + " has a home joint out of range");
        for (const ImportInfluence& inf : vertex.influences) {
            if (inf.joint < 0 || inf.joint >= static_cast<int>(jointCount))
                return fail(reason, "vertex " + std::to_string(v) + " names a joint out of range");
            // Finiteness goes first because a NaN compares false with 0 and would pass the sign
            // test. The sum is not tested: skinning normalises it.
            if (!std::isfinite(inf.weight)) return fail(reason, "a non-finite weight at vertex " + std::to_string(v));
            if (inf.weight < 0) return fail(reason, "a negative weight at vertex " + std::to_string(v));
        }
    }
    for (size_t t = 0; t < c.triangles.size(); ++t) {
        const ImportTriangle& tri = c.triangles[t];
        for (uint32_t index : tri.vertices)
            if (index >= c.vertices.size())
                return fail(reason, "triangle " + std::to_string(t) + " names a vertex out of range");
        // -1 means no material, and is the only value that passes when the list is empty.
        if (tri.material < -1 || tri.material >= static_cast<int>(c.materials.size()))
            return fail(reason, "triangle " + std::to_string(t) + " names a material out of range");
    }
    for (size_t m = 0; m < c.materials.size(); ++m) {
        const ImportMaterial& material = c.materials[m];
        for (float f : material.baseColor)
            if (!std::isfinite(f)) return fail(reason, "a non-finite colour in material " + std::to_string(m));
        if (material.image < -1 || material.image >= static_cast<int>(c.images.size()))
            return fail(reason, "material " + std::to_string(m) + " names an image out of range");
    }
    for (size_t i = 0; i < c.images.size(); ++i) {
        const ImportImage& image = c.images[i];
        // The sides must be positive before they are cast, or a negative one would turn into a
        // huge size. Four bytes are needed per pixel, so a 2 by 2 image must hold exactly 16.
        if (image.width <= 0 || image.height <= 0 ||
            static_cast<size_t>(image.width) * static_cast<size_t>(image.height) > kMaxImagePixels ||
            image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
            return fail(reason, "image " + std::to_string(i) + " is empty, too large or short of pixels");
    }
    for (const ImportClip& clip : c.clips) {
        // Summed over all channels of the clip, so the limit holds for the clip and not for each
        // channel.
        size_t keys = 0;
        const std::string label = "clip '" + clip.name + "'";
        for (const ImportChannel& ch : clip.channels) {
            if (ch.joint < 0 || ch.joint >= static_cast<int>(jointCount))
                return fail(reason, label + " drives a joint out of range");
            // -1 stands for a width the path does not fix: weights may have any positive number of
            // components, one per morph target.
            const int expected = ch.path == ImportPath::Rotation ? 4 : ch.path == ImportPath::Weights ? -1 : 3;
            if ((expected > 0 && ch.componentsPerKey != expected) || ch.componentsPerKey <= 0)
                return fail(reason, label + " has a channel of the wrong width");
            // Refusing an empty channel here is what lets front() and back() be called below.
            if (ch.times.empty() || ch.values.size() != ch.times.size() * ch.keyStride())
                return fail(reason, label + " has a channel whose keys and values do not match");
            // A negative firstMorphTarget skips this test. Comparing the width with what remains
            // after the first target avoids a sum that could overflow, and the first comparison
            // keeps the subtraction from wrapping: of 5 targets, starting at 3, a width of 2
            // passes and 3 does not.
            if (ch.path == ImportPath::Weights && ch.firstMorphTarget >= 0 &&
                (size_t(ch.firstMorphTarget) > c.morphTargets.size() ||
                 size_t(ch.componentsPerKey) > c.morphTargets.size() - size_t(ch.firstMorphTarget)))
                return fail(reason, label + " weighs morph targets that are not there");
            keys += ch.times.size();
            if (keys > kMaxKeysPerClip) return fail(reason, label + " has too many keys");
            for (size_t k = 0; k < ch.times.size(); ++k) {
                if (!std::isfinite(ch.times[k])) return fail(reason, "a non-finite key time in " + label);
                // Equal neighbouring times are allowed, which lets a channel jump at one instant.
                // The sampler's binary search depends on this order.
                if (k > 0 && ch.times[k] < ch.times[k - 1]) return fail(reason, label + " has key times out of order");
            }
            if (ch.times.back() - ch.times.front() > 3600.0) return fail(reason, label + " is longer than an hour");
            for (double v : ch.values)
                if (!std::isfinite(v)) return fail(reason, "a non-finite key value in " + label);
        }
    }
    return true;
}
