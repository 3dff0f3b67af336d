#include "import/gltf_animations.h"

#include <tiny_gltf.h>

#include <algorithm>

#include "core/message_text.h"
#include "import/gltf_accessors.h"
#include "import/import_limits.h"

namespace {

// The conversion's sizes: clips, and key times over a clip's channels (those
// it keeps, and those of weights it drops, which it counts too).
using import_limits::kMaxClips;
using import_limits::kMaxKeysPerClip;
// The reader's own bound on the numbers (times and values) read over all
// channels, which the conversion does not count: far beyond any real
// character, low enough that a lying file cannot make the reader allocate
// without bound.
constexpr size_t kMaxKeys = 100000000;

// A node in a message: by its name, or by its index when it has none.
std::string nodeLabel(const tinygltf::Node& node, int index) {
    return node.name.empty() ? "node " + std::to_string(index) + " (unnamed)" : "node " + quotedLine(node.name);
}

// The channel's path and its numbers per key (0 for weights: as many as the
// mesh has targets); false for a path the character does not carry.
bool channelPath(const std::string& path, ImportChannel& out, int& components) {
    if (path == "translation") {
        out.path = ImportPath::Translation;
        components = 3;
    } else if (path == "rotation") {
        out.path = ImportPath::Rotation;
        components = 4;
    } else if (path == "scale") {
        out.path = ImportPath::Scale;
        components = 3;
    } else if (path == "weights") {
        out.path = ImportPath::Weights;
        components = 0;
    } else {
        return false;
    }
    return true;
}

// The sampler's interpolation and its values per key time (a cubic spline
// keeps an in-tangent, a value and an out-tangent).
bool interpolationOf(const tinygltf::AnimationSampler& sampler, const std::string& where, ImportChannel& out,
                     int& keysPerTime, std::string& reason) {
    keysPerTime = 1;
    if (sampler.interpolation == "LINEAR" || sampler.interpolation.empty()) {
        out.interpolation = ImportInterpolation::Linear;
    } else if (sampler.interpolation == "STEP") {
        out.interpolation = ImportInterpolation::Step;
    } else if (sampler.interpolation == "CUBICSPLINE") {
        out.interpolation = ImportInterpolation::CubicSpline;
        keysPerTime = 3;
    } else {
        reason = where + " has an unknown interpolation " + quotedLine(sampler.interpolation);
        return false;
    }
    return true;
}

// What the channels read so far hold: numbers across every animation, key
// times of the channels kept in this one.
struct KeyBudget {
    size_t numbersRead = 0;
    size_t clipKeys = 0;
};

// The sampler's key times: floats that never decrease.
bool readTimes(const tinygltf::Model& model, const tinygltf::AnimationSampler& sampler, const std::string& where,
               KeyBudget& budget, GltfAccessorValues& times, std::string& reason) {
    if (!readGltfAccessor(model, sampler.input, where + " times", {TINYGLTF_TYPE_SCALAR},
                          kMaxKeys - budget.numbersRead, times, reason))
        return false;
    budget.numbersRead += times.count;
    if (model.accessors[static_cast<size_t>(sampler.input)].componentType != TINYGLTF_COMPONENT_TYPE_FLOAT) {
        reason = where + "'s times are not floats";
        return false;
    }
    for (size_t k = 1; k < times.count; ++k)
        if (times.values[k] < times.values[k - 1]) {
            reason = where + "'s key times decrease";
            return false;
        }
    return true;
}

// The sampler's values, as many as its key times ask for: for weights a
// whole number of them per key, which gives the channel its width.
bool readValues(const tinygltf::Model& model, const tinygltf::AnimationSampler& sampler, const std::string& where,
                const GltfAccessorValues& times, int keysPerTime, KeyBudget& budget, ImportChannel& out,
                int& components, std::string& reason) {
    GltfAccessorValues values;
    const int valueType = out.path == ImportPath::Weights ? TINYGLTF_TYPE_SCALAR
                          : components == 4               ? TINYGLTF_TYPE_VEC4
                                                          : TINYGLTF_TYPE_VEC3;
    if (!readGltfAccessor(model, sampler.output, where + " values", {valueType}, (kMaxKeys - budget.numbersRead) / 4,
                          values, reason))
        return false;
    budget.numbersRead += values.values.size();
    if (budget.numbersRead > kMaxKeys) {
        reason = "the animations hold more keys than the reader accepts";
        return false;
    }
    if (out.path == ImportPath::Weights) {
        const size_t perTime = times.count * static_cast<size_t>(keysPerTime);
        if (values.count == 0 || values.count % perTime != 0) {
            reason = where + " has a weight count that is not a multiple of its key count";
            return false;
        }
        components = static_cast<int>(values.count / perTime);
    } else if (values.count != times.count * static_cast<size_t>(keysPerTime)) {
        reason = where + " has " + std::to_string(values.count) + " values for " + std::to_string(times.count) +
                 " key times" +
                 (keysPerTime == 3
                      ? " (a cubic spline needs " + std::to_string(times.count * 3) + ": three per key time)"
                      : "");
        return false;
    }
    out.values = std::move(values.values);
    return true;
}

// The joint a channel drives, or the morph targets its weights weigh; false
// in `kept` (with a warning) when it moves a node that is no joint.
bool attachChannel(GltfReading& r, int node, const std::string& where, ImportChannel& out, bool& kept,
                   std::string& reason) {
    kept = false;
    const tinygltf::Node& target = r.model.nodes[static_cast<size_t>(node)];
    const int joint = r.jointOf[static_cast<size_t>(node)];
    if (out.path == ImportPath::Weights) {
        out.joint = joint >= 0 ? joint : r.homeJointOf(node);
        const auto targets = r.morphTargetsOf.find(node);
        if (targets == r.morphTargetsOf.end()) {
            // Kept without targets: the conversion drops it, and counts what its keys would have cost.
            r.out.warnings.push_back(where + " animates the morph weights of " + nodeLabel(target, node) +
                                     ", whose mesh has no morph targets read: dropped");
            kept = true;
            return true;
        }
        if (static_cast<size_t>(out.componentsPerKey) != targets->second.second) {
            reason = where + " has " + std::to_string(out.componentsPerKey) + " weights per key for " +
                     std::to_string(targets->second.second) + " morph targets";
            return false;
        }
        out.firstMorphTarget = targets->second.first;
    } else if (joint < 0) {
        r.out.warnings.push_back(where + " animates " + nodeLabel(target, node) +
                                 (target.skin >= 0 ? ", a skinned mesh's node, whose transform glTF ignores: dropped"
                                                   : ", which moves no mesh: dropped"));
        return true;
    } else {
        out.joint = joint;
    }
    kept = true;
    return true;
}

// One channel onto the clip, or dropped with a warning.
bool readChannel(GltfReading& r, const tinygltf::Animation& animation, size_t ci, const std::string& where,
                 KeyBudget& budget, ImportClip& clip, std::string& reason) {
    const tinygltf::AnimationChannel& channel = animation.channels[ci];
    if (channel.sampler < 0 || static_cast<size_t>(channel.sampler) >= animation.samplers.size()) {
        reason = where + " names sampler " + std::to_string(channel.sampler) + ", which does not exist";
        return false;
    }
    if (channel.target_node < 0) {
        r.out.warnings.push_back(where + " targets no node (an extension?): dropped");
        return true;
    }
    if (static_cast<size_t>(channel.target_node) >= r.model.nodes.size()) {
        reason = where + " targets node " + std::to_string(channel.target_node) + ", which does not exist";
        return false;
    }
    ImportChannel out;
    int components = 0;
    if (!channelPath(channel.target_path, out, components)) {
        r.out.warnings.push_back(where + " animates " + quotedLine(channel.target_path) +
                                 ", which is not read: dropped");
        return true;
    }
    const tinygltf::AnimationSampler& sampler = animation.samplers[static_cast<size_t>(channel.sampler)];
    int keysPerTime = 1;
    GltfAccessorValues times;
    if (!interpolationOf(sampler, where, out, keysPerTime, reason) ||
        !readTimes(r.model, sampler, where, budget, times, reason))
        return false;
    if (times.count == 0) {
        r.out.warnings.push_back(where + " has no keys: dropped");
        return true;
    }
    if (!readValues(r.model, sampler, where, times, keysPerTime, budget, out, components, reason)) return false;
    out.componentsPerKey = components;
    out.times = std::move(times.values);
    if (out.path == ImportPath::Rotation)  // glTF's x, y, z, w into our w, x, y, z
        for (size_t q = 0; q + 3 < out.values.size(); q += 4)
            std::rotate(out.values.begin() + q, out.values.begin() + q + 3, out.values.begin() + q + 4);
    bool kept = false;
    if (!attachChannel(r, channel.target_node, where, out, kept, reason)) return false;
    if (!kept) return true;
    budget.clipKeys += out.times.size();
    if (budget.clipKeys > kMaxKeysPerClip) {
        reason = where + " brings its animation's key times to " + std::to_string(budget.clipKeys) +
                 ", more than the reader accepts (" + std::to_string(kMaxKeysPerClip) + ")";
        return false;
    }
    clip.channels.push_back(std::move(out));
    return true;
}

}  // namespace

bool readGltfAnimations(GltfReading& reading, std::string& reason) {
    const size_t count = reading.model.animations.size();
    if (count > kMaxClips) {
        reason = "has " + std::to_string(count) + " animations, more than the reader accepts (" +
                 std::to_string(kMaxClips) + ")";
        return false;
    }
    KeyBudget budget;
    for (size_t ai = 0; ai < count; ++ai) {
        const tinygltf::Animation& animation = reading.model.animations[ai];
        budget.clipKeys = 0;
        ImportClip clip;
        clip.name = animation.name;
        const std::string clipName = "animation " + std::to_string(ai);
        for (size_t ci = 0; ci < animation.channels.size(); ++ci)
            if (!readChannel(reading, animation, ci, clipName + " channel " + std::to_string(ci), budget, clip, reason))
                return false;
        reading.out.clips.push_back(std::move(clip));
    }
    return true;
}
