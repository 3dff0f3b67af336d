// The clips of an assimp scene: one per animation, its channels on the
// joints they drive. A joint made of several nodes (an FBX joint and its
// pivot nodes) gets its chain's product resampled into its own channels;
// COLLADA clips, which assimp 5.2 merges into one, are cut apart again.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/message_text.h"
#include "import/assimp_scene_reader.h"
#include "import/character_pose.h"
#include "import/import_limits.h"
#include "offline/transformd.h"

namespace assimp_scene {

namespace {

// What one import may cost beyond what the conversion counts: all keys of
// all clips.
constexpr size_t kMaxKeys = 64u << 20;

// assimp's own convention for an animation that does not say its rate.
constexpr double kDefaultTicksPerSecond = 25.0;

// A key's numbers in our order: x, y, z; a rotation w, x, y, z.
std::array<double, 3> keyNumbers(const aiVector3D& v) { return {v.x, v.y, v.z}; }
std::array<double, 4> keyNumbers(const aiQuaternion& q) { return {q.w, q.x, q.y, q.z}; }

ImportChannel emptyChannel(int joint, ImportPath path, const std::vector<double>& times) {
    ImportChannel c;
    c.joint = joint;
    c.path = path;
    c.componentsPerKey = path == ImportPath::Rotation ? 4 : 3;
    c.times = times;
    return c;
}

}  // namespace

bool AssimpSceneReader::nodeChannel(const aiNodeAnim& anim, double ticksPerSecond, int joint,
                                    std::vector<ImportChannel>& out, std::string& reason) {
    // For a refusal: the node by its name, or by its index when it has none.
    const auto node = [&] {
        const auto named = nodeByName_.find(anim.mNodeName.C_Str());
        return named != nodeByName_.end() ? nodeLabel(named->second) : "node " + quotedLine(anim.mNodeName.C_Str());
    };
    keyCount_ += size_t(anim.mNumPositionKeys) + anim.mNumRotationKeys + anim.mNumScalingKeys;
    if (keyCount_ > kMaxKeys) {
        reason = "its clips have more than " + std::to_string(kMaxKeys) + " keys";
        return false;
    }
    // One channel from one of the node's key lists: times in seconds that do
    // not go back, every number finite.
    auto readKeys = [&](const auto* keys, unsigned count, ImportPath path, const char* what) {
        if (count == 0 || !keys) return true;
        ImportChannel c;
        c.joint = joint;
        c.path = path;
        c.componentsPerKey = path == ImportPath::Rotation ? 4 : 3;
        c.times.resize(count);
        c.values.reserve(size_t(count) * size_t(c.componentsPerKey));
        for (unsigned k = 0; k < count; ++k) {
            const double t = keys[k].mTime / ticksPerSecond;
            if (!std::isfinite(t) || (k > 0 && t < c.times[k - 1])) {
                reason = "the keys of " + node() + " are not finite or go back in time";
                return false;
            }
            c.times[k] = t;
            for (const double v : keyNumbers(keys[k].mValue)) {
                if (!std::isfinite(v)) {
                    reason = std::string("a ") + what + " key of " + node() + " is not finite";
                    return false;
                }
                c.values.push_back(v);
            }
        }
        out.push_back(std::move(c));
        return true;
    };
    return readKeys(anim.mPositionKeys, anim.mNumPositionKeys, ImportPath::Translation, "translation") &&
           readKeys(anim.mRotationKeys, anim.mNumRotationKeys, ImportPath::Rotation, "rotation") &&
           readKeys(anim.mScalingKeys, anim.mNumScalingKeys, ImportPath::Scale, "scale");
}

bool AssimpSceneReader::gatherChannels(const aiAnimation& anim, const std::string& label, double ticksPerSecond,
                                       std::map<int, NodeChannels>& byJoint, std::string& reason) {
    size_t aboveSkeleton = 0, elsewhere = 0;
    for (unsigned c = 0; c < anim.mNumChannels; ++c) {
        const aiNodeAnim* channel = anim.mChannels[c];
        if (!channel) continue;
        auto it = nodeByName_.find(channel->mNodeName.C_Str());
        if (it == nodeByName_.end()) {
            ++elsewhere;
            continue;
        }
        auto joint = jointOfNode_.find(it->second);
        if (joint == jointOfNode_.end()) {
            bool above = false;
            for (const aiNode* n : isJointNode_)
                for (const aiNode* p = n->mParent; p && !above; p = p->mParent) above = p == it->second;
            ++(above ? aboveSkeleton : elsewhere);
            continue;
        }
        auto& channels = byJoint[joint->second][it->second];
        if (!channels.empty()) {
            out_.warnings.push_back(label + ": " + nodeLabel(it->second) +
                                    " is animated twice; the first channel is used");
            continue;
        }
        if (!nodeChannel(*channel, ticksPerSecond, joint->second, channels, reason)) {
            reason = label + ": " + reason;
            return false;
        }
    }
    if (aboveSkeleton > 0)
        out_.warnings.push_back(label + ": the motion of " + std::to_string(aboveSkeleton) +
                                " node(s) above the skeleton is left out");
    if (elsewhere > 0)
        out_.notes.push_back(label + ": " + std::to_string(elsewhere) +
                             " channel(s) on nodes outside the skeleton left out");
    // FBX blend-shape keys are read with the clip's other channels (readClip).
    if (out_.format == "FBX" && anim.mNumMeshChannels > 0)
        out_.warnings.push_back(label + ": mesh channels left out");
    else if (out_.format != "FBX" && (anim.mNumMorphMeshChannels > 0 || anim.mNumMeshChannels > 0))
        out_.warnings.push_back(label + ": morph and mesh channels left out");
    return true;
}

void AssimpSceneReader::resampleChain(int jointIndex, const NodeChannels& perNode, const std::string& label,
                                      ImportClip& clip) {
    // A joint made of several nodes, some of them animated: sample the
    // product of the chain at every key time of any of them.
    const Joint& joint = joints_[static_cast<size_t>(jointIndex)];
    std::vector<double> times;
    for (const auto& [node, channels] : perNode)
        for (const ImportChannel& c : channels) times.insert(times.end(), c.times.begin(), c.times.end());
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    ImportChannel t = emptyChannel(jointIndex, ImportPath::Translation, times);
    ImportChannel r = emptyChannel(jointIndex, ImportPath::Rotation, times);
    ImportChannel s = emptyChannel(jointIndex, ImportPath::Scale, times);
    double worst = 0;
    std::array<double, 4> previous{1, 0, 0, 0};
    for (size_t k = 0; k < times.size(); ++k) {
        ImportMatrix local = kImportIdentity;
        for (const aiNode* n : joint.chain) {
            auto animated = perNode.find(n);
            if (animated == perNode.end()) {
                local = multiplyMatrices(local, localMatrix(n));
                continue;
            }
            ImportTransform nodeLocal = decompose(localMatrix(n));
            for (const ImportChannel& c : animated->second) {
                const std::vector<double> v = sampleChannel(c, times[k]);
                if (c.path == ImportPath::Translation) nodeLocal.translation = {v[0], v[1], v[2]};
                if (c.path == ImportPath::Rotation) nodeLocal.rotation = {v[0], v[1], v[2], v[3]};
                if (c.path == ImportPath::Scale) nodeLocal.scale = {v[0], v[1], v[2]};
            }
            local = multiplyMatrices(local, transformMatrix(nodeLocal));
        }
        ImportTransform sampled = decompose(local);
        worst = std::max(worst, decompositionError(local, sampled));
        // Keep the rotation keys on one side, so they turn the short way.
        const auto& q = sampled.rotation;
        if (q[0] * previous[0] + q[1] * previous[1] + q[2] * previous[2] + q[3] * previous[3] < 0)
            sampled.rotation = {-q[0], -q[1], -q[2], -q[3]};
        previous = sampled.rotation;
        t.values.insert(t.values.end(), sampled.translation.begin(), sampled.translation.end());
        r.values.insert(r.values.end(), sampled.rotation.begin(), sampled.rotation.end());
        s.values.insert(s.values.end(), sampled.scale.begin(), sampled.scale.end());
    }
    if (worst > 1e-5) {
        char line[200];
        std::snprintf(line, sizeof line, "%s: joint \"%s\" has a shear T.R.S cannot hold (%.3g)", label.c_str(),
                      out_.joints[static_cast<size_t>(jointIndex)].name.c_str(), worst);
        out_.warnings.push_back(line);
    }
    clip.channels.push_back(std::move(t));
    clip.channels.push_back(std::move(r));
    clip.channels.push_back(std::move(s));
}

bool AssimpSceneReader::readClip(unsigned index, std::string& reason) {
    const aiAnimation& anim = *scene_.mAnimations[index];
    ImportClip clip;
    clip.name = anim.mName.C_Str();
    const std::string label = clip.name.empty() ? "clip " + std::to_string(index + 1) : "clip " + quotedLine(clip.name);
    double ticksPerSecond = anim.mTicksPerSecond;
    if (!std::isfinite(ticksPerSecond) || ticksPerSecond < 0) {
        reason = label + " has a tick rate that is not a rate";
        return false;
    }
    if (ticksPerSecond == 0) {
        ticksPerSecond = kDefaultTicksPerSecond;
        out_.notes.push_back(label + " gives no tick rate: read at 25 ticks a second");
    }
    // Per joint, the channels of each node of its chain, each node's
    // channels relative to that node alone.
    std::map<int, NodeChannels> byJoint;
    if (!gatherChannels(anim, label, ticksPerSecond, byJoint, reason)) return false;
    for (auto& [jointIndex, perNode] : byJoint) {
        const Joint& joint = joints_[static_cast<size_t>(jointIndex)];
        // A channel on the joint's own node holds its whole local
        // transform: assimp folds the pre and post rotations into it.
        if (joint.chain.size() == 1 || (perNode.size() == 1 && perNode.begin()->first == joint.chain.back())) {
            for (ImportChannel& c : perNode.begin()->second) clip.channels.push_back(std::move(c));
            continue;
        }
        resampleChain(jointIndex, perNode, label, clip);
    }
    if (out_.format == "FBX" && !morphs_.readChannels(anim, ticksPerSecond, label, clip, out_, reason)) return false;
    const double length = anim.mDuration / ticksPerSecond;
    const double lastKey = clipDuration(clip);
    if (std::isfinite(length) && length > lastKey + 1e-6) {
        char line[200];
        std::snprintf(line, sizeof line, "%s: the take runs to %g s, past its last key at %g s; it ends there",
                      label.c_str(), length, lastKey);
        out_.warnings.push_back(line);
    }
    out_.clips.push_back(std::move(clip));
    return true;
}

bool AssimpSceneReader::readClips(std::string& reason) {
    // As many as the conversion takes: no more is built only to be refused.
    if (scene_.mNumAnimations > import_limits::kMaxClips) {
        reason = "it has more than " + std::to_string(import_limits::kMaxClips) + " clips";
        return false;
    }
    for (unsigned a = 0; a < scene_.mNumAnimations; ++a)
        if (!readClip(a, reason)) return false;
    return true;
}

void AssimpSceneReader::splitColladaClips() {
    if (out_.clips.size() != 1) return;  // nothing merged, or assimp split them itself
    const std::vector<ColladaClip>& clips = colladaClips_;
    if (clips.empty()) return;
    const ImportClip whole = std::move(out_.clips.front());
    out_.clips.clear();
    const double wholeEnd = clipDuration(whole);
    for (const ColladaClip& source : clips) {
        ImportClip clip;
        clip.name = source.name;
        const double end = source.end >= source.start ? source.end : wholeEnd;
        for (const ImportChannel& c : whole.channels) {
            const std::string& node = nodeName(joints_[static_cast<size_t>(c.joint)].chain.back());
            if (source.nodeIds.count(node)) clip.channels.push_back(cutChannel(c, source.start, end));
        }
        char line[240];
        std::snprintf(line, sizeof line, "COLLADA clip \"%s\": %g s to %g s of the file's timeline, %zu channel(s)",
                      clip.name.c_str(), source.start, end, clip.channels.size());
        out_.notes.push_back(line);
        if (clip.channels.empty())
            out_.warnings.push_back("COLLADA clip " + quotedLine(clip.name) + " drives no joint");
        out_.clips.push_back(std::move(clip));
    }
}

}  // namespace assimp_scene
