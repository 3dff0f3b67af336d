/*
 * Computes, in double precision, where a glTF model's vertices end up at a given time of an
 * animation clip. Accessor data is decoded to flat lists of doubles, and animation samplers are
 * evaluated into node transforms and morph weights. The transforms are chained into world
 * matrices, which then move each mesh vertex either rigidly or through its skin. Matrices are
 * column-major throughout, with the translation in elements 12 to 14. A negative clip selects the
 * rest pose, except when asking for a clip's end, which needs a real clip index.
 */
#include "import/gltf_reference.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace gltf_reference {

// Returns a * b, so the product applies b to a point first and a second. The sums accumulate into
// r, which is why it has to start zeroed.
Mat mul(const Mat& a, const Mat& b) {
    Mat r{};
    for (int c = 0; c < 4; ++c)
        for (int rr = 0; rr < 4; ++rr)
            for (int k = 0; k < 4; ++k) r[4 * c + rr] += a[4 * k + rr] * b[4 * c + k];
    return r;
}

namespace {

// Treats p as having a fourth coordinate of 1, so the translation applies. The bottom row is
// ignored and there is no perspective divide, so m must be affine.
Vec movePoint(const Mat& m, const Vec& p) {
    return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

}  // namespace

// Flattens an accessor to count * n doubles, element by element, so component c of element e sits
// at e * n + c. Integers up to 32 bits fit a double exactly, which lets the same function serve
// indices and joint numbers. The accessor must refer to a buffer view.
std::vector<double> elements(const tinygltf::Model& m, int index) {
    const tinygltf::Accessor& a = m.accessors[static_cast<size_t>(index)];
    const tinygltf::BufferView& v = m.bufferViews[static_cast<size_t>(a.bufferView)];
    const int n = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type));
    const int size = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType));
    // A byteStride of 0 means tightly packed elements: three floats give 3 * 4 = 12 bytes. A
    // nonzero stride covers interleaved attributes, where other data lies between elements.
    const size_t stride = v.byteStride ? v.byteStride : static_cast<size_t>(n * size);
    const unsigned char* base = m.buffers[static_cast<size_t>(v.buffer)].data.data() + v.byteOffset + a.byteOffset;
    std::vector<double> out;
    for (size_t e = 0; e < a.count; ++e)
        for (int c = 0; c < n; ++c) {
            const unsigned char* p = base + e * stride + static_cast<size_t>(c * size);
            double value = 0;
            if (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) {
                float f;
                // Copying the bytes avoids reading through a pointer that may be misaligned or of
                // the wrong type.
                std::memcpy(&f, p, 4);
                value = f;
            } else if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
                // Normalized integers map their full range onto 0 to 1, so 255 becomes 1.0;
                // otherwise the raw integer is kept, as joint numbers need.
                value = a.normalized ? p[0] / 255.0 : p[0];
            } else if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
                uint16_t s;
                std::memcpy(&s, p, 2);
                value = a.normalized ? s / 65535.0 : s;
            } else {
                uint32_t u;
                std::memcpy(&u, p, 4);
                value = u;
            }
            out.push_back(value);
        }
    return out;
}

namespace {

// The defaults form the identity transform, so a node that omits a component keeps a neutral value
// for it.
struct Trs {
    std::vector<double> t{0, 0, 0}, r{0, 0, 0, 1}, s{1, 1, 1};  // glTF order: x, y, z, w
};

// Builds translation * rotation * scale. The quaternion is normalized here, so callers may pass
// stored or interpolated ones that are not quite unit length, but it must not be zero. For
// example, (0, 0, 0.7071, 0.7071) gives a first column of (0, 1, 0), a quarter turn taking x to y.
Mat trsMatrix(const Trs& trs) {
    double x = trs.r[0], y = trs.r[1], z = trs.r[2], w = trs.r[3];
    const double n = std::sqrt(x * x + y * y + z * z + w * w);
    x /= n, y /= n, z /= n, w /= n;
    const Mat rotation{1 - 2 * (y * y + z * z),
                       2 * (x * y + z * w),
                       2 * (x * z - y * w),
                       0,
                       2 * (x * y - z * w),
                       1 - 2 * (x * x + z * z),
                       2 * (y * z + x * w),
                       0,
                       2 * (x * z + y * w),
                       2 * (y * z - x * w),
                       1 - 2 * (x * x + y * y),
                       0,
                       0,
                       0,
                       0,
                       1};
    Mat m = rotation;
    // Scaling whole columns puts the scale before the rotation, along the node's own axes.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) m[4 * c + r] *= trs.s[static_cast<size_t>(c)];
    m[12] = trs.t[0], m[13] = trs.t[1], m[14] = trs.t[2];
    return m;
}

// Evaluates one sampler at `time`, returning `width` numbers. Key times must be ascending and
// there must be at least one. Rotation results of the cubic branch are not unit length; trsMatrix
// normalizes them.
std::vector<double> sampleGltf(const tinygltf::Model& m, const tinygltf::AnimationSampler& s, size_t width, double time,
                               bool rotation) {
    const std::vector<double> in = elements(m, s.input), out = elements(m, s.output);
    const bool cubic = s.interpolation == "CUBICSPLINE";
    // Cubic samplers store three entries per key: in-tangent, value, out-tangent. With width 3,
    // the value of key 1 starts at (3 * 1 + 1) * 3 = 12, against 3 for the other modes.
    auto value = [&](size_t k) {
        const size_t at = cubic ? (3 * k + 1) * width : k * width;
        return std::vector<double>(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + width));
    };
    // Times outside the keys hold the first or last value. These returns also keep the search
    // below in bounds, since some later key is then certain to exceed `time`.
    if (time <= in.front()) return value(0);
    if (time >= in.back()) return value(in.size() - 1);
    // Finds the last key at or before `time`, so hitting a key exactly gives u = 0 and STEP
    // already takes that key's value. The strict upper bound also makes dt positive.
    size_t k = 0;
    while (in[k + 1] <= time) ++k;
    const double dt = in[k + 1] - in[k], u = (time - in[k]) / dt;
    std::vector<double> a = value(k), b = value(k + 1), r(width);
    if (s.interpolation == "STEP") return a;
    if (cubic) {
        // The segment uses the out-tangent of its first key and the in-tangent of its second.
        // Tangents are per second, hence the factor dt; at u = 0.5 the four weights are 0.5, 0.125
        // * dt, 0.5 and -0.125 * dt.
        const double* outA = &out[(3 * k + 2) * width];
        const double* inB = &out[(3 * (k + 1)) * width];
        for (size_t i = 0; i < width; ++i)
            r[i] = (2 * u * u * u - 3 * u * u + 1) * a[i] + (u * u * u - 2 * u * u + u) * dt * outA[i] +
                   (-2 * u * u * u + 3 * u * u) * b[i] + (u * u * u - u * u) * dt * inB[i];
        return r;
    }
    if (!rotation) {
        for (size_t i = 0; i < width; ++i) r[i] = a[i] * (1 - u) + b[i] * u;
        return r;
    }
    // Stored keys are unit only to float precision (0.707, 0.707): slerp
    // the unit quaternions they stand for.
    for (std::vector<double>* q : {&a, &b}) {
        const double n = std::sqrt((*q)[0] * (*q)[0] + (*q)[1] * (*q)[1] + (*q)[2] * (*q)[2] + (*q)[3] * (*q)[3]);
        for (double& c : *q) c /= n;
    }
    double dot = 0;
    for (size_t i = 0; i < 4; ++i) dot += a[i] * b[i];
    // q and -q are the same rotation, so flipping one end makes the blend take the shorter arc.
    if (dot < 0) {
        for (double& c : b) c = -c;
        dot = -dot;
    }
    // Nearly equal quaternions keep the linear weights, because sin(angle) approaches 0 and
    // rounding could push dot above 1, where acos yields NaN. Otherwise, dot = 0.7071 means an
    // angle of 45 degrees, and u = 0.5 gives both weights 0.3827 / 0.7071 = 0.541.
    double wa = 1 - u, wb = u;
    if (dot < 0.9999999) {
        const double angle = std::acos(dot);
        wa = std::sin((1 - u) * angle) / std::sin(angle);
        wb = std::sin(u * angle) / std::sin(angle);
    }
    for (size_t i = 0; i < 4; ++i) r[i] = wa * a[i] + wb * b[i];
    return r;
}

// The morph weights of node `n` at `time` of animation `clip`: its weights
// channel, else its own weights, else its mesh's.
std::vector<double> morphWeights(const tinygltf::Model& m, size_t n, int clip, double time) {
    const tinygltf::Node& node = m.nodes[n];
    std::vector<double> weights =
        !node.weights.empty() ? node.weights : m.meshes[static_cast<size_t>(node.mesh)].weights;
    if (clip < 0) return weights;
    const tinygltf::Animation& animation = m.animations[static_cast<size_t>(clip)];
    for (const tinygltf::AnimationChannel& c : animation.channels) {
        if (c.target_node != static_cast<int>(n) || c.target_path != "weights") continue;
        const tinygltf::AnimationSampler& s = animation.samplers[static_cast<size_t>(c.sampler)];
        const size_t keys = m.accessors[static_cast<size_t>(s.input)].count;
        const size_t values = m.accessors[static_cast<size_t>(s.output)].count;
        // The output is a flat scalar list, so the number of targets has to be derived: 18 values
        // over 2 keys in a cubic sampler give 18 / 2 / 3 = 3 weights.
        weights = sampleGltf(m, s, values / keys / (s.interpolation == "CUBICSPLINE" ? 3 : 1), time, false);
    }
    return weights;
}

// A primitive's positions with its targets' position deltas added as weighted.
std::vector<double> morphedPositions(const tinygltf::Model& m, const tinygltf::Primitive& p,
                                     const std::vector<double>& weights) {
    std::vector<double> pos = elements(m, p.attributes.at("POSITION"));
    // Targets beyond the weight list add nothing, so an empty list leaves the base shape. A target
    // without positions is skipped while t still advances, keeping later weights paired with their
    // targets.
    for (size_t t = 0; t < p.targets.size() && t < weights.size(); ++t) {
        const auto delta = p.targets[t].find("POSITION");
        if (delta == p.targets[t].end()) continue;
        const std::vector<double> d = elements(m, delta->second);
        for (size_t i = 0; i < pos.size(); ++i) pos[i] += weights[t] * d[i];
    }
    return pos;
}

}  // namespace

// The latest final key time over the clip's samplers, relying on ascending keys. Starting from 0
// makes that the result for a clip without samplers.
double animationEnd(const tinygltf::Model& m, int clip) {
    double end = 0;
    for (const tinygltf::AnimationSampler& s : m.animations[static_cast<size_t>(clip)].samplers)
        end = std::max(end, elements(m, s.input).back());
    return end;
}

// Returns one world matrix per node, indexed like m.nodes. Rest values are loaded first and
// channels then overwrite single components, so whatever the clip does not animate stays at rest.
std::vector<Mat> nodeWorlds(const tinygltf::Model& m, int clip, double time) {
    const size_t count = m.nodes.size();
    std::vector<Trs> local(count);
    std::vector<Mat> fixed(count);
    std::vector<bool> hasMatrix(count, false);
    for (size_t n = 0; n < count; ++n) {
        const tinygltf::Node& node = m.nodes[n];
        if (node.matrix.size() == 16) {
            hasMatrix[n] = true;
            std::copy(node.matrix.begin(), node.matrix.end(), fixed[n].begin());
        }
        if (node.translation.size() == 3) local[n].t = node.translation;
        if (node.rotation.size() == 4) local[n].r = node.rotation;
        if (node.scale.size() == 3) local[n].s = node.scale;
    }
    if (clip >= 0)
        for (const tinygltf::AnimationChannel& c : m.animations[static_cast<size_t>(clip)].channels) {
            const auto& s = m.animations[static_cast<size_t>(clip)].samplers[static_cast<size_t>(c.sampler)];
            Trs& t = local[static_cast<size_t>(c.target_node)];
            if (c.target_path == "translation") t.t = sampleGltf(m, s, 3, time, false);
            if (c.target_path == "rotation") t.r = sampleGltf(m, s, 4, time, true);
            if (c.target_path == "scale") t.s = sampleGltf(m, s, 3, time, false);
        }
    // glTF lists children only, so the links are inverted here; -1 marks a root.
    std::vector<int> parent(count, -1);
    for (size_t n = 0; n < count; ++n)
        for (int child : m.nodes[n].children) parent[static_cast<size_t>(child)] = static_cast<int>(n);
    // Multiplies the parent's world matrix by the local one, recursing up to the root, so the
    // hierarchy must have no cycles. A node with an explicit matrix uses it in place of its
    // translation, rotation and scale. The std::function gives the lambda a name it can call
    // itself by.
    std::function<Mat(int)> world = [&](int n) {
        const Mat l = hasMatrix[static_cast<size_t>(n)] ? fixed[static_cast<size_t>(n)]
                                                        : trsMatrix(local[static_cast<size_t>(n)]);
        return parent[static_cast<size_t>(n)] < 0 ? l : mul(world(parent[static_cast<size_t>(n)]), l);
    };
    std::vector<Mat> worlds;
    for (size_t n = 0; n < count; ++n) worlds.push_back(world(static_cast<int>(n)));
    return worlds;
}

Vec origin(const Mat& m) { return {m[12], m[13], m[14]}; }

// Output follows node order, then primitive order, and a mesh used by several nodes appears once
// for each.
std::vector<Vec> referencePositions(const tinygltf::Model& m, int clip, double time, Morphs morphs) {
    const std::vector<Mat> worlds = nodeWorlds(m, clip, time);
    auto world = [&](int n) { return worlds[static_cast<size_t>(n)]; };
    const size_t count = m.nodes.size();
    std::vector<Vec> out;
    for (size_t n = 0; n < count; ++n) {
        const tinygltf::Node& node = m.nodes[n];
        if (node.mesh < 0) continue;
        std::vector<Mat> jointMatrices;
        if (node.skin >= 0) {
            const tinygltf::Skin& skin = m.skins[static_cast<size_t>(node.skin)];
            // Without inverse bind matrices each one is the identity.
            const std::vector<double> ibm = skin.inverseBindMatrices < 0 ? std::vector<double>()
                                                                         : elements(m, skin.inverseBindMatrices);
            for (size_t j = 0; j < skin.joints.size(); ++j) {
                Mat inverseBind{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                if (!ibm.empty())
                    std::copy(ibm.begin() + static_cast<long>(16 * j), ibm.begin() + static_cast<long>(16 * j + 16),
                              inverseBind.begin());
                // The inverse bind matrix takes a vertex from mesh space to the joint's space, and
                // the joint's world matrix carries it on to its current place.
                jointMatrices.push_back(mul(world(skin.joints[j]), inverseBind));
            }
        }
        const Mat nodeWorld = world(static_cast<int>(n));
        for (const tinygltf::Primitive& p : m.meshes[static_cast<size_t>(node.mesh)].primitives) {
            // Morph deltas are in mesh space, so they are added before any skin or node matrix.
            const std::vector<double> pos = morphs == Morphs::Applied
                                                ? morphedPositions(m, p, morphWeights(m, n, clip, time))
                                                : elements(m, p.attributes.at("POSITION"));
            std::vector<double> joints, weights;
            if (node.skin >= 0) {
                joints = elements(m, p.attributes.at("JOINTS_0"));
                weights = elements(m, p.attributes.at("WEIGHTS_0"));
            }
            std::vector<Vec> vertices;
            for (size_t v = 0; v < pos.size() / 3; ++v) {
                const Vec position{pos[3 * v], pos[3 * v + 1], pos[3 * v + 2]};
                // Only unskinned vertices use the node's own matrix; for skinned ones the joint
                // matrices already lead to world space.
                if (node.skin < 0) {
                    vertices.push_back(movePoint(nodeWorld, position));
                    continue;
                }
                Vec sum{0, 0, 0};
                double total = 0;
                for (int k = 0; k < 4; ++k) total += weights[4 * v + static_cast<size_t>(k)];
                for (int k = 0; k < 4; ++k) {
                    // Dividing by the total makes the weights sum to 1: 0.5 and 0.3 become 0.625
                    // and 0.375. The total must not be zero.
                    const double w = weights[4 * v + static_cast<size_t>(k)] / total;
                    const Vec q =
                        movePoint(jointMatrices[static_cast<size_t>(joints[4 * v + static_cast<size_t>(k)])], position);
                    for (int i = 0; i < 3; ++i) sum[static_cast<size_t>(i)] += w * q[static_cast<size_t>(i)];
                }
                vertices.push_back(sum);
            }
            // Indexed primitives without normals are expanded to one point per index, so a quad
            // with 4 vertices and 6 indices yields 6 points. Flat normals, which glTF prescribes
            // in that case, need such unshared corners. Other primitives yield each stored vertex
            // once, in order.
            if (p.attributes.count("NORMAL") || p.indices < 0) {
                out.insert(out.end(), vertices.begin(), vertices.end());
            } else {
                for (double i : elements(m, p.indices)) out.push_back(vertices[static_cast<size_t>(i)]);
            }
        }
    }
    return out;
}

// Extent along y. Needs at least one point, as an empty list returns -2e300 from the starting
// bounds.
double height(const std::vector<Vec>& points) {
    double low = 1e300, high = -1e300;
    for (const Vec& p : points) low = std::min(low, p[1]), high = std::max(high, p[1]);
    return high - low;
}

}  // namespace gltf_reference
