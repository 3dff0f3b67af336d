/*
 * Turns a clip and a time into joint matrices and a deformed skin. Channels are sampled over the
 * rest transforms to give locals, a walk that puts parents before children multiplies these into
 * world matrices, and the skin blends each vertex through world times inverse bind. The functions
 * share no hidden state: results pass through arguments and return values. What does not depend on
 * the pose, the JointWalk and the SkinWeights, can be found once and reused, but only with the
 * character it came from. The "Into" variants write to the caller's buffers, so that evaluating
 * many times need not allocate anew.
 */
#include "import/character_pose.h"

#include <algorithm>
#include <cmath>

// Out must have room for componentsPerKey numbers. Times outside the keys are settled first, so
// that the interpolation below has a key on both sides.
void sampleChannelInto(const ImportChannel& channel, double time, double* out) {
    // Clamped before the cast, since a negative width would become an enormous size.
    const size_t n = static_cast<size_t>(std::max(0, channel.componentsPerKey));
    const size_t keys = channel.times.size();
    // A width below 1 or values short of the keys hold nothing to sample.
    if (keys == 0 || n == 0 || channel.values.size() < keys * channel.keyStride()) {
        // Callers may pass an uninitialised buffer, so it is filled even when there is nothing to
        // sample.
        std::fill(out, out + n, 0.0);
        return;
    }
    const bool isRotation = channel.path == ImportPath::Rotation && n == 4;
    // Held keys pass through this too, as a source's rotation need not be of unit length. Only a
    // rotation of width 4 is touched.
    auto finish = [&] {
        if (isRotation) {
            const auto q = normalizedQuaternion({out[0], out[1], out[2], out[3]});
            std::copy(q.begin(), q.end(), out);
        }
    };
    // Written as a negation so that a NaN time also lands here and takes the first key, instead of
    // reaching the search below, where it would compare false with every key.
    if (!(time > channel.times.front())) {
        std::copy(channel.keyValue(0), channel.keyValue(0) + n, out);
        return finish();
    }
    // Taking the last key's own time here guarantees that k + 1 exists below.
    if (time >= channel.times.back()) {
        std::copy(channel.keyValue(keys - 1), channel.keyValue(keys - 1) + n, out);
        return finish();
    }
    // The interval [times[k], times[k + 1]) holding time.
    const size_t k =
        static_cast<size_t>(std::upper_bound(channel.times.begin(), channel.times.end(), time) - channel.times.begin()) -
        1;
    // Where keys share a time the last of them wins: for times 0, 1, 1, 2 and time 1, upper_bound
    // gives index 3, so k is 2 and the interval runs from 1 to 2.
    const double t0 = channel.times[k], t1 = channel.times[k + 1];
    const double* a = channel.keyValue(k);
    const double* b = channel.keyValue(k + 1);
    const double span = t1 - t0;
    // The fraction of the interval passed: keys at 2 and 4 with time 3 give 0.5. The test keeps a
    // span of zero from being divided by.
    const double u = span > 0 ? (time - t0) / span : 0.0;
    switch (channel.interpolation) {
        case ImportInterpolation::Step:
            std::copy(a, a + n, out);
            break;
        case ImportInterpolation::Linear:
            if (isRotation) {
                const auto q = slerpQuats({a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}, u);
                std::copy(q.begin(), q.end(), out);
            } else {
                for (size_t i = 0; i < n; ++i) out[i] = a[i] + (b[i] - a[i]) * u;
            }
            break;
        case ImportInterpolation::CubicSpline: {
            // The curve leaves key k by its out tangent and arrives at key k + 1 by its in
            // tangent; the other two tangents play no part in this interval.
            const double* outTangentA = channel.outTangent(k);
            const double* inTangentB = channel.inTangent(k + 1);
            const double u2 = u * u, u3 = u2 * u;
            // The Hermite basis. At u = 0.5 the values weigh 0.5 each and the tangents 0.125 and
            // -0.125. Tangents are per unit of time while u runs from 0 to 1, hence the factor
            // span below.
            const double h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
            for (size_t i = 0; i < n; ++i)
                out[i] = h00 * a[i] + h10 * span * outTangentA[i] + h01 * b[i] + h11 * span * inTangentB[i];
            break;
        }
    }
    finish();
}

std::vector<double> sampleChannel(const ImportChannel& channel, double time) {
    std::vector<double> out(static_cast<size_t>(std::max(0, channel.componentsPerKey)));
    sampleChannelInto(channel, time, out.data());
    return out;
}

// Starts from the rest pose and overwrites only the parts that a channel drives. If two channels
// drive the same part of a joint, the later one in the list wins.
void sampleLocalTransformsInto(const ImportCharacter& character, const ImportClip* clip, double time,
                               std::vector<ImportTransform>& locals) {
    locals.resize(character.joints.size());
    for (size_t j = 0; j < locals.size(); ++j) locals[j] = character.joints[j].rest;
    if (!clip) return;
    // Room for the widest path sampled here. The width tests below keep the sampler from writing
    // past it; a channel of another width is skipped and the rest value stays.
    double v[4];
    for (const ImportChannel& channel : clip->channels) {
        if (channel.joint < 0 || static_cast<size_t>(channel.joint) >= locals.size()) continue;
        ImportTransform& t = locals[static_cast<size_t>(channel.joint)];
        switch (channel.path) {
            case ImportPath::Translation:
                if (channel.componentsPerKey == 3) {
                    sampleChannelInto(channel, time, v);
                    t.translation = {v[0], v[1], v[2]};
                }
                break;
            case ImportPath::Rotation:
                if (channel.componentsPerKey == 4) {
                    sampleChannelInto(channel, time, v);
                    t.rotation = {v[0], v[1], v[2], v[3]};
                }
                break;
            case ImportPath::Scale:
                if (channel.componentsPerKey == 3) {
                    sampleChannelInto(channel, time, v);
                    t.scale = {v[0], v[1], v[2]};
                }
                break;
            case ImportPath::Weights:
                break;  // morph weights move no joint
        }
    }
}

std::vector<ImportTransform> sampleLocalTransforms(const ImportCharacter& character, const ImportClip* clip,
                                                   double time) {
    std::vector<ImportTransform> locals;
    sampleLocalTransformsInto(character, clip, time, locals);
    return locals;
}

// Climbs from each unfinished joint and then unwinds the chain, without recursion, so a deep
// hierarchy cannot exhaust the stack. Each joint enters order exactly once. With parents 1, 2, -1
// the chain from joint 0 is 0, 1, 2 and the order becomes 2, 1, 0.
JointWalk jointWalk(const ImportCharacter& character) {
    const size_t count = character.joints.size();
    JointWalk walk;
    walk.onCycle.assign(count, 0);
    // 0 not done, 1 on the current chain, 2 done.
    std::vector<char> state(count, 0);
    std::vector<size_t> chain;
    for (size_t start = 0; start < count; ++start) {
        if (state[start] == 2) continue;
        // Walk up to a finished joint or a root, then fill back down.
        chain.clear();
        size_t j = start;
        bool cycle = false;
        while (true) {
            // Earlier chains were all set to 2 when they were unwound, so a 1 can only be a joint
            // of this chain met again.
            if (state[j] == 1) {
                cycle = true;
                break;
            }
            state[j] = 1;
            chain.push_back(j);
            const int p = character.joints[j].parent;
            // A parent out of range ends the climb as a root does, matching how
            // jointWorldMatricesInto treats it.
            if (p < 0 || static_cast<size_t>(p) >= count || state[static_cast<size_t>(p)] == 2) break;
            j = static_cast<size_t>(p);
        }
        // The chain was gathered from child to parent, so going through it backwards puts each
        // parent first.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            state[*it] = 2;
            walk.order.push_back(*it);
            walk.onCycle[*it] = cycle ? 1 : 0;
        }
    }
    return walk;
}

// Needs one local per joint and a walk found for this same hierarchy. The order ensures that a
// parent's matrix is already written when its child reads it.
void jointWorldMatricesInto(const ImportCharacter& character, const JointWalk& walk,
                            const std::vector<ImportTransform>& locals, std::vector<ImportMatrix>& world) {
    const size_t count = character.joints.size();
    world.resize(count);
    for (const size_t k : walk.order) {
        if (walk.onCycle[k]) {
            world[k] = kImportIdentity;
            continue;
        }
        const int p = character.joints[k].parent;
        const ImportMatrix local = transformMatrix(locals[k]);
        // Only a joint without a usable parent takes its `above` matrix; the others inherit it
        // through the parent's world matrix.
        if (p < 0 || static_cast<size_t>(p) >= count)
            world[k] = multiplyMatrices(character.joints[k].above, local);
        else
            world[k] = multiplyMatrices(world[static_cast<size_t>(p)], local);
    }
}

// Finds the walk anew on each call; for many poses, keep one jointWalk and call the Into form.
std::vector<ImportMatrix> jointWorldMatrices(const ImportCharacter& character,
                                             const std::vector<ImportTransform>& locals) {
    std::vector<ImportMatrix> world;
    jointWorldMatricesInto(character, jointWalk(character), locals, world);
    return world;
}

// Reads just the last key of each channel, relying on ordered times. Channels ending at 1.5 and 2
// give 2, and the start value of 0 keeps the result from being negative.
double clipDuration(const ImportClip& clip) {
    double end = 0.0;
    for (const ImportChannel& c : clip.channels)
        if (!c.times.empty()) end = std::max(end, c.times.back());
    return end;
}

// The restWorld argument must come from the rest pose, not from the pose being skinned, or the
// inverse would cancel the animation. It is read only when the source gave no inverse bind.
ImportMatrix effectiveInverseBind(const ImportCharacter& character, const std::vector<ImportMatrix>& restWorld,
                                  int joint) {
    const ImportJoint& j = character.joints[static_cast<size_t>(joint)];
    if (j.hasInverseBind) return j.inverseBind;
    ImportMatrix inverse = kImportIdentity;
    invertMatrix(restWorld[static_cast<size_t>(joint)], inverse);
    return inverse;
}

namespace {

// Calls add(joint, weight) for every influence a vertex skins with, the
// weights normalised to sum 1, or for its home joint where none weighs;
// false when it has neither and stays where it is.
template <class Add>
bool forEachWeight(const ImportVertex& in, size_t jointCount, Add add) {
    // The same condition guards both loops, so that what is summed is exactly what is passed on:
    // weights 2 and 6 arrive as 0.25 and 0.75. Zero, negative and NaN weights, and joints out of
    // range, are left out of both.
    double total = 0.0;
    for (const ImportInfluence& inf : in.influences)
        if (inf.weight > 0 && inf.joint >= 0 && static_cast<size_t>(inf.joint) < jointCount) total += inf.weight;
    if (total > 0) {
        for (const ImportInfluence& inf : in.influences)
            if (inf.weight > 0 && inf.joint >= 0 && static_cast<size_t>(inf.joint) < jointCount)
                add(static_cast<size_t>(inf.joint), inf.weight / total);
        return true;
    }
    if (in.homeJoint >= 0 && static_cast<size_t>(in.homeJoint) < jointCount) {
        add(static_cast<size_t>(in.homeJoint), 1.0);
        return true;
    }
    return false;
}

// Each product carries a point from the bind pose into the joint's space and on to its posed
// place. World must hold at least as many matrices as inverseBinds.
void skinningMatrices(const std::vector<ImportMatrix>& world, const std::vector<ImportMatrix>& inverseBinds,
                      std::vector<ImportMatrix>& skinning) {
    skinning.resize(inverseBinds.size());
    for (size_t j = 0; j < skinning.size(); ++j) skinning[j] = multiplyMatrices(world[j], inverseBinds[j]);
}

}  // namespace

// The null clip selects the rest pose, from which missing inverse binds are derived.
std::vector<ImportMatrix> inverseBindMatrices(const ImportCharacter& character) {
    const std::vector<ImportMatrix> restWorld =
        jointWorldMatrices(character, sampleLocalTransforms(character, nullptr, 0.0));
    std::vector<ImportMatrix> out(character.joints.size());
    for (size_t j = 0; j < out.size(); ++j) out[j] = effectiveInverseBind(character, restWorld, static_cast<int>(j));
    return out;
}

// Works out the inverse binds and weights again on each call; skinWeights with skinPositionsInto
// avoids that when only positions are needed.
std::vector<SkinnedVertex> skinVertices(const ImportCharacter& character, const std::vector<ImportMatrix>& world) {
    const size_t jointCount = character.joints.size();
    std::vector<ImportMatrix> skinning;
    skinningMatrices(world, inverseBindMatrices(character), skinning);
    std::vector<SkinnedVertex> out(character.vertices.size());
    for (size_t v = 0; v < out.size(); ++v) {
        const ImportVertex& in = character.vertices[v];
        ImportVec3 p{0, 0, 0}, n{0, 0, 0};
        const bool skinned = forEachWeight(in, jointCount, [&](size_t joint, double w) {
            const ImportVec3 pj = transformPoint(skinning[joint], in.position);
            const ImportVec3 nj = transformDirection(skinning[joint], in.normal);
            for (int i = 0; i < 3; ++i) {
                p[i] += w * pj[i];
                n[i] += w * nj[i];
            }
        });
        if (!skinned) {
            p = in.position;
            n = in.normal;
        }
        // A blend of unit normals is generally shorter than 1, and opposite ones of equal weight
        // cancel out. Below the threshold the result is zero, since dividing would only magnify
        // rounding noise.
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (len > 1e-12)
            for (double& c : n) c /= len;
        else
            n = {0, 0, 0};
        out[v].position = p;
        out[v].normal = n;
    }
    return out;
}

// Packs the influences of all vertices end to end. For a vertex with two influences, one on its
// home joint alone and one with neither, first is 0, 2, 3, 3 and skinned is 1, 1, 0.
SkinWeights skinWeights(const ImportCharacter& character) {
    SkinWeights w;
    w.inverseBinds = inverseBindMatrices(character);
    w.first.push_back(0);
    for (const ImportVertex& in : character.vertices) {
        w.skinned.push_back(forEachWeight(in, character.joints.size(), [&](size_t joint, double weight) {
            w.joints.push_back(joint);
            w.weights.push_back(weight);
        }));
        // Pushed for unskinned vertices as well, so first has one entry more than there are
        // vertices and first[v + 1] can be read for the last one.
        w.first.push_back(w.joints.size());
    }
    return w;
}

// The weights must come from this character, and world must hold the pose to show. Both output
// buffers are resized here and keep their storage between calls.
void skinPositionsInto(const ImportCharacter& character, const std::vector<ImportMatrix>& world,
                       const SkinWeights& weights, std::vector<ImportMatrix>& skinning, std::vector<ImportVec3>& out) {
    skinningMatrices(world, weights.inverseBinds, skinning);
    out.resize(character.vertices.size());
    for (size_t v = 0; v < out.size(); ++v) {
        const ImportVec3& position = character.vertices[v].position;
        // Such a vertex has an empty range, so the sum below would put it at the origin instead of
        // leaving it in place.
        if (!weights.skinned[v]) {
            out[v] = position;
            continue;
        }
        ImportVec3 p{0, 0, 0};
        for (size_t i = weights.first[v]; i < weights.first[v + 1]; ++i) {
            const ImportVec3 pj = transformPoint(skinning[weights.joints[i]], position);
            for (int k = 0; k < 3; ++k) p[k] += weights.weights[i] * pj[k];
        }
        out[v] = p;
    }
}
