/*
 * Checks readGltfCharacter on real samples, on small rigs built in memory, and on spoiled files
 * that must be refused with a telling reason. A sample is read twice, by the reader and by
 * tinygltf, and the skinned positions are compared with an evaluation that shares no code with the
 * reader. The small rigs start from tinyRig or morphRig, are changed as a model, saved by
 * writeModel and read back; some tests also edit the written JSON text. Many changes address
 * accessors and buffer views by number, so the order in which the two builders add them must stay.
 */
#include "import/gltf_reader.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

#include "import/character_pose.h"
#include "support/allocation_probe.h"
#include "support/temp_dir.h"

namespace {

// Builds a path such as <data>/gltf/CesiumMan/CesiumMan.glb, where the folder and the file share a
// name. SimpleSkin alone is taken as .gltf text. The data folder is a macro that the build must
// define as a string.
std::string sample(const std::string& name) {
    return std::string(DRAVIK_TEST_DATA_DIR) + "/gltf/" + name + "/" + name + (name == "SimpleSkin" ? ".gltf" : ".glb");
}

// Reads with default options. A failed read is recorded with EXPECT, which does not stop the test,
// and the character is returned as it stands; callers therefore assert the sizes they depend on
// before they index into it.
ImportCharacter readOrFail(const std::string& path) {
    ImportCharacter c;
    std::string reason;
    EXPECT_TRUE(readGltfCharacter(path, ImportReadOptions{}, c, reason)) << path << ": " << reason;
    return c;
}

// The second, independent way into a file: tinygltf's own loader, whose model feeds the reference
// evaluation. As in readOrFail, a failure is recorded and the model returned anyway.
tinygltf::Model loadModel(const std::string& path) {
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string err, warn;
    // The length is tested first because size() - 4 is unsigned: for a shorter path it would wrap
    // to a huge start and substr would throw.
    const bool binary = path.size() > 4 && path.substr(path.size() - 4) == ".glb";
    const bool ok = binary ? loader.LoadBinaryFromFile(&model, &err, &warn, path)
                           : loader.LoadASCIIFromFile(&model, &err, &warn, path);
    EXPECT_TRUE(ok) << err;
    return model;
}

// True if one of the lines holds the part somewhere inside it, so the tests fix the telling words
// of a note or warning and not its whole text.
bool contains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// ---------------------------------------------------------------------------
// An evaluation of a glTF scene straight from the glTF 2.0 definition, on the
// tinygltf model, sharing nothing with the reader: column-major matrices as
// glTF stores them, node transforms interpolated per channel, each skinned
// vertex the weighted sum of jointWorld · inverseBind · position, each vertex
// of a mesh without skin node world · position.

using Mat = std::array<double, 16>;  // column-major, as glTF
using Vec = std::array<double, 3>;

// The matrix product a · b, which applies b first and then a. Column c, row rr is at 4c + rr, so
// the inner loop runs along row rr of a and down column c of b. The result starts as zeros because
// the loop adds into it.
Mat mul(const Mat& a, const Mat& b) {
    Mat r{};
    for (int c = 0; c < 4; ++c)
        for (int rr = 0; rr < 4; ++rr)
            for (int k = 0; k < 4; ++k) r[4 * c + rr] += a[4 * k + rr] * b[4 * c + k];
    return r;
}

// Moves a point, taking its fourth coordinate as 1, so the translation in entries 12 to 14 counts
// in full. The bottom row is not used, which fits the affine matrices of a glTF scene.
Vec movePoint(const Mat& m, const Vec& p) {
    return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

// Accessor elements as doubles (float, or normalised/plain unsigned ints).
std::vector<double> elements(const tinygltf::Model& m, int index) {
    // Walks the buffer view directly and returns the components flat: a VEC3 accessor of 4
    // elements gives 12 numbers. It needs an accessor that has a buffer view, and it does not
    // apply sparse replacements.
    const tinygltf::Accessor& a = m.accessors[static_cast<size_t>(index)];
    const tinygltf::BufferView& v = m.bufferViews[static_cast<size_t>(a.bufferView)];
    const int n = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type));
    const int size = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType));
    // A stride of 0 means tightly packed: a float VEC3 then steps by 3 × 4 = 12 bytes. A given
    // stride may be larger, when attributes are interleaved or padded.
    const size_t stride = v.byteStride ? v.byteStride : static_cast<size_t>(n * size);
    // Both offsets count: the view's start in the buffer and the accessor's start in the view.
    const unsigned char* base = m.buffers[static_cast<size_t>(v.buffer)].data.data() + v.byteOffset + a.byteOffset;
    std::vector<double> out;
    for (size_t e = 0; e < a.count; ++e)
        for (int c = 0; c < n; ++c) {
            const unsigned char* p = base + e * stride + static_cast<size_t>(c * size);
            double value = 0;
            if (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) {
                // Copied with memcpy because the bytes carry no promise of alignment or type for a
                // direct read.
                float f;
                std::memcpy(&f, p, 4);
                value = f;
            } else if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
                // The largest stored value maps to exactly 1: 255 / 255 here, 65535 / 65535 for
                // shorts below. Without the flag the whole number itself is the value, as for
                // joint numbers.
                value = a.normalized ? p[0] / 255.0 : p[0];
            } else if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
                uint16_t s;
                std::memcpy(&s, p, 2);
                value = a.normalized ? s / 65535.0 : s;
            } else {
                // The last branch takes whatever is left as 32-bit unsigned, so an accessor passed
                // in must hold floats, unsigned bytes, unsigned shorts or unsigned ints.
                uint32_t u;
                std::memcpy(&u, p, 4);
                value = u;
            }
            out.push_back(value);
        }
    return out;
}

// A node's local transform in parts, so that an animation channel can replace one part and leave
// the others at rest. The defaults are the identity, which is what glTF gives a node that omits a
// part.
struct Trs {
    std::vector<double> t{0, 0, 0}, r{0, 0, 0, 1}, s{1, 1, 1};  // glTF order: x, y, z, w
};

// Builds T · R · S. The quaternion must not be zero, since it is divided by its length.
Mat trsMatrix(const Trs& trs) {
    double x = trs.r[0], y = trs.r[1], z = trs.r[2], w = trs.r[3];
    // Normalised here because a cubic spline between unit quaternions does not give a unit one,
    // and sampleGltf returns it as it comes. The formula below is a rotation for unit length
    // alone.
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
    // Scaling the columns of the rotation is the product R · S, so the scale acts before the turn.
    // Scaling rows would give S · R, a different matrix when the scale is not the same on every
    // axis.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) m[4 * c + r] *= trs.s[static_cast<size_t>(c)];
    // The translation is written in last and unscaled, as T stands leftmost in the product.
    m[12] = trs.t[0], m[13] = trs.t[1], m[14] = trs.t[2];
    return m;
}

// The value of one sampler at a time, as `width` numbers. Times outside the keys give the first or
// last key; inside, the interval is found first and then step, cubic or linear interpolation is
// applied, with rotations taking the spherical form of linear. There must be at least one key.
std::vector<double> sampleGltf(const tinygltf::Model& m, const tinygltf::AnimationSampler& s, size_t width, double time,
                               bool rotation) {
    const std::vector<double> in = elements(m, s.input), out = elements(m, s.output);
    const bool cubic = s.interpolation == "CUBICSPLINE";
    auto value = [&](size_t k) {
        // A cubic spline stores three elements a key: in-tangent, value, out-tangent. The value of
        // key k is the middle one, so with width 3 key 1 begins at (3 + 1) × 3 = 12; otherwise it
        // begins at 3.
        const size_t at = cubic ? (3 * k + 1) * width : k * width;
        return std::vector<double>(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + width));
    };
    // These two returns also protect the search below: once time is less than the last key, the
    // loop is certain to stop before it runs past the end.
    if (time <= in.front()) return value(0);
    if (time >= in.back()) return value(in.size() - 1);
    // Ends with in[k] <= time < in[k + 1]. So dt is above zero even when key times repeat, and a
    // time exactly on a key belongs to the interval that starts there.
    size_t k = 0;
    while (in[k + 1] <= time) ++k;
    const double dt = in[k + 1] - in[k], u = (time - in[k]) / dt;
    std::vector<double> a = value(k), b = value(k + 1), r(width);
    // The earlier key holds until the next one is reached.
    if (s.interpolation == "STEP") return a;
    if (cubic) {
        // The curve leaves key k along its out-tangent, the third element of that key, and arrives
        // at key k + 1 along its in-tangent, the first element of the next.
        const double* outA = &out[(3 * k + 2) * width];
        const double* inB = &out[(3 * (k + 1)) * width];
        // The cubic Hermite curve. At u = 0 the factors are 1, 0, 0, 0, which gives a; at u = 1
        // they are 0, 0, 1, 0, which gives b. The tangents are per second, so they are multiplied
        // by dt to fit u, which runs from 0 to 1.
        for (size_t i = 0; i < width; ++i)
            r[i] = (2 * u * u * u - 3 * u * u + 1) * a[i] + (u * u * u - 2 * u * u + u) * dt * outA[i] +
                   (-2 * u * u * u + 3 * u * u) * b[i] + (u * u * u - u * u) * dt * inB[i];
        return r;
    }
    // Translations and scales blend component by component: a quarter of the way from 0 to 2 is
    // 0.5.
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
    // q and -q are the same rotation. Turning one round when the dot product is negative makes the
    // blend take the shorter way.
    if (dot < 0) {
        for (double& c : b) c = -c;
        dot = -dot;
    }
    // Plain linear weights serve for keys that are almost equal, where sin(angle) would be close
    // to zero and the division unreliable. Otherwise, for a quarter turn at u = 0.5, the angle is
    // 45 degrees and both weights are sin 22.5° / sin 45° = 0.541, which gives the turn by 45
    // degrees.
    double wa = 1 - u, wb = u;
    if (dot < 0.9999999) {
        const double angle = std::acos(dot);
        wa = std::sin((1 - u) * angle) / std::sin(angle);
        wb = std::sin(u * angle) / std::sin(angle);
    }
    for (size_t i = 0; i < 4; ++i) r[i] = wa * a[i] + wb * b[i];
    return r;
}

// Every vertex of the default scene at `time` of animation `clip` (-1: rest),
// in the reader's documented order: mesh nodes in node order, primitives in
// order, vertices in order (or, without normals, three per triangle).
std::vector<Vec> referencePositions(const tinygltf::Model& m, int clip, double time) {
    // Works in four steps: local transforms at rest, the clip's channels written over them, world
    // matrices through the parents, then the vertices of each mesh node. All nodes are looked at,
    // not the scene's list, so the models compared must have their mesh nodes in the default
    // scene.
    const size_t count = m.nodes.size();
    std::vector<Trs> local(count);
    std::vector<Mat> fixed(count);
    std::vector<bool> hasMatrix(count, false);
    for (size_t n = 0; n < count; ++n) {
        const tinygltf::Node& node = m.nodes[n];
        // A node with a matrix uses it as it is; its entry in `local` stays at the defaults and is
        // not consulted later.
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
            // A channel replaces the whole part it targets, and parts without a channel keep their
            // rest value. Weights channels match none of the three paths, so the expected
            // positions carry no morphing.
            const auto& s = m.animations[static_cast<size_t>(clip)].samplers[static_cast<size_t>(c.sampler)];
            Trs& t = local[static_cast<size_t>(c.target_node)];
            if (c.target_path == "translation") t.t = sampleGltf(m, s, 3, time, false);
            if (c.target_path == "rotation") t.r = sampleGltf(m, s, 4, time, true);
            if (c.target_path == "scale") t.s = sampleGltf(m, s, 3, time, false);
        }
    // glTF lists children; the world matrices need the way up, so the links are turned round here.
    // -1 stays for a node at the top.
    std::vector<int> parent(count, -1);
    for (size_t n = 0; n < count; ++n)
        for (int child : m.nodes[n].children) parent[static_cast<size_t>(child)] = static_cast<int>(n);
    // World is the parent's world times the local matrix, up to the top. Held in a std::function
    // so that the lambda can call itself. Nothing is cached and the recursion is as deep as the
    // node, which is fine for these small models but not for a chain of 100,000 nodes.
    std::function<Mat(int)> world = [&](int n) {
        const Mat l = hasMatrix[static_cast<size_t>(n)] ? fixed[static_cast<size_t>(n)]
                                                        : trsMatrix(local[static_cast<size_t>(n)]);
        return parent[static_cast<size_t>(n)] < 0 ? l : mul(world(parent[static_cast<size_t>(n)]), l);
    };
    std::vector<Vec> out;
    for (size_t n = 0; n < count; ++n) {
        const tinygltf::Node& node = m.nodes[n];
        if (node.mesh < 0) continue;
        std::vector<Mat> jointMatrices;
        if (node.skin >= 0) {
            const tinygltf::Skin& skin = m.skins[static_cast<size_t>(node.skin)];
            // Read without a check for absence, so a skin passed through here must have its
            // inverse bind matrices.
            const std::vector<double> ibm = elements(m, skin.inverseBindMatrices);
            for (size_t j = 0; j < skin.joints.size(); ++j) {
                // Sixteen numbers a joint, in the order of skin.joints: joint 1 takes numbers 16
                // to 31.
                Mat inverseBind;
                std::copy(ibm.begin() + static_cast<long>(16 * j), ibm.begin() + static_cast<long>(16 * j + 16),
                          inverseBind.begin());
                // Inverse bind first takes the vertex from the mesh into the joint's own space,
                // then the joint's world matrix takes it to where the joint is now. The mesh
                // node's own transform has no part in this, as glTF prescribes for skinned meshes.
                jointMatrices.push_back(mul(world(skin.joints[j]), inverseBind));
            }
        }
        const Mat nodeWorld = world(static_cast<int>(n));
        for (const tinygltf::Primitive& p : m.meshes[static_cast<size_t>(node.mesh)].primitives) {
            const std::vector<double> pos = elements(m, p.attributes.at("POSITION"));
            std::vector<double> joints, weights;
            if (node.skin >= 0) {
                // Joint numbers come back as doubles, which hold such small whole numbers exactly;
                // they are turned into indices again below.
                joints = elements(m, p.attributes.at("JOINTS_0"));
                weights = elements(m, p.attributes.at("WEIGHTS_0"));
            }
            std::vector<Vec> vertices;
            for (size_t v = 0; v < pos.size() / 3; ++v) {
                const Vec position{pos[3 * v], pos[3 * v + 1], pos[3 * v + 2]};
                // Without skin the whole mesh moves with its node, and the weights are not looked
                // at.
                if (node.skin < 0) {
                    vertices.push_back(movePoint(nodeWorld, position));
                    continue;
                }
                Vec sum{0, 0, 0};
                double total = 0;
                // The weights are divided by their sum, since stored floats may not add up to
                // exactly 1 and the rest would pull the vertex towards the origin. The sum must be
                // above zero.
                for (int k = 0; k < 4; ++k) total += weights[4 * v + static_cast<size_t>(k)];
                for (int k = 0; k < 4; ++k) {
                    const double w = weights[4 * v + static_cast<size_t>(k)] / total;
                    // The number stored with the vertex is a place in the skin's joint list, not a
                    // node number, and jointMatrices has the same order.
                    const Vec q =
                        movePoint(jointMatrices[static_cast<size_t>(joints[4 * v + static_cast<size_t>(k)])], position);
                    for (int i = 0; i < 3; ++i) sum[static_cast<size_t>(i)] += w * q[static_cast<size_t>(i)];
                }
                vertices.push_back(sum);
            }
            // With normals the vertices are listed once each. Without them the reader makes flat
            // normals, which need a separate vertex for every triangle corner, so the positions
            // are repeated in index order. This branch needs a primitive with indices.
            if (p.attributes.count("NORMAL")) {
                out.insert(out.end(), vertices.begin(), vertices.end());
            } else {
                for (double i : elements(m, p.indices)) out.push_back(vertices[static_cast<size_t>(i)]);
            }
        }
    }
    return out;
}

// The extent along y, used to scale a tolerance. An empty list gives a hugely negative number,
// which the caller's std::max turns into its floor.
double height(const std::vector<Vec>& points) {
    double low = 1e300, high = -1e300;
    for (const Vec& p : points) low = std::min(low, p[1]), high = std::max(high, p[1]);
    return high - low;
}

// A top joint's fixed transform: the product of the matrices of the nodes
// above it, root first.
void expectAboveIsTheProductOfNodes(const ImportJoint& joint, const std::vector<int>& nodes, const std::string& path) {
    // The matrices come from tinygltf, so the expected product does not depend on the reader. Node
    // numbers are those of the file.
    const tinygltf::Model model = loadModel(path);
    Mat product{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int n : nodes) {
        // The helper handles nodes stored as matrices and nothing else. ASSERT ends this function
        // alone, so the calling test runs on after a failure.
        ASSERT_EQ(model.nodes[static_cast<size_t>(n)].matrix.size(), 16u);
        Mat m;
        std::copy(model.nodes[static_cast<size_t>(n)].matrix.begin(), model.nodes[static_cast<size_t>(n)].matrix.end(),
                  m.begin());
        // For nodes {0, 1} this gives node 0 times node 1. Reversed, the turn of one would not act
        // on the translation of the other as it does in the scene.
        product = mul(product, m);
    }
    // Compares entry by entry across two layouts: above keeps row r, column c at 4r + c, the
    // product keeps it at 4c + r. The y translation, for one, is entry 7 in the first and 13 in
    // the second.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(joint.above[static_cast<size_t>(4 * r + c)], product[static_cast<size_t>(4 * c + r)], 1e-6);
}

// ---------------------------------------------------------------------------

TEST(GltfReader, EverySampleSkinsWhereTheGltfDefinitionPutsItAtEveryClipTime) {
    // The samples differ in the paths they take: matrices as nodes, text with data URIs, several
    // interpolations, meshes without skin, and morph targets.
    for (const char* name : {"CesiumMan", "RiggedSimple", "SimpleSkin", "InterpolationTest", "AnimatedMorphCube"}) {
        SCOPED_TRACE(name);
        const ImportCharacter c = readOrFail(sample(name));
        const tinygltf::Model model = loadModel(sample(name));
        // Clips and animations must match one to one, because the same number picks both below.
        ASSERT_EQ(c.clips.size(), model.animations.size());
        const std::vector<Vec> rest = referencePositions(model, -1, 0.0);
        // Asserted because the loops below index both lists together. Agreement in number also
        // shows that the two sides split vertices for flat normals alike.
        ASSERT_EQ(c.vertices.size(), rest.size());
        // Relative to the size of the model: 2 units high allow an error of 2e-5. The floor stops
        // the tolerance from becoming zero for a model that is flat in y.
        const double tolerance = 1e-5 * std::max(1e-3, height(rest));
        // -1 is the rest pose: a null clip for the reader's side, no channels for the reference.
        for (int clip = -1; clip < static_cast<int>(c.clips.size()); ++clip) {
            const ImportClip* ours = clip < 0 ? nullptr : &c.clips[static_cast<size_t>(clip)];
            const double end = ours ? clipDuration(*ours) : 0.0;
            // The uneven fractions are unlikely to hit a key, so interpolation is exercised. 1.5
            // lies past the end, where the reference holds the last key.
            for (double fraction : {0.0, 0.13, 0.5, 0.77, 1.0, 1.5}) {
                const double time = fraction * end;
                SCOPED_TRACE("clip " + std::to_string(clip) + " at " + std::to_string(time) + " s");
                const auto skinned = skinVertices(c, jointWorldMatrices(c, sampleLocalTransforms(c, ours, time)));
                const std::vector<Vec> expected = referencePositions(model, clip, time);
                // The worst coordinate of the pose is compared once, after the loops, which keeps
                // a failure to one line per time.
                double worst = 0;
                for (size_t v = 0; v < skinned.size(); ++v)
                    for (int i = 0; i < 3; ++i)
                        worst = std::max(worst, std::fabs(skinned[v].position[static_cast<size_t>(i)] -
                                                          expected[v][static_cast<size_t>(i)]));
                EXPECT_LE(worst, tolerance);
            }
        }
    }
}

TEST(GltfReader, CesiumManKeepsItsJointsTheTransformsAboveThemAndItsTexture) {
    const ImportCharacter c = readOrFail(sample("CesiumMan"));
    EXPECT_EQ(c.format, "glTF");
    EXPECT_EQ(c.sourceToYUp, kImportIdentity);
    EXPECT_EQ(c.metresPerUnit, 1.0);
    ASSERT_EQ(c.joints.size(), 19u);
    EXPECT_EQ(c.vertices.size(), 3273u);
    // One top joint, with the Z-up and Armature nodes' product above it.
    int tops = 0;
    for (const ImportJoint& j : c.joints) {
        EXPECT_TRUE(j.hasInverseBind) << j.name;
        if (j.parent < 0) {
            // Counting the top joints and checking them in the same loop makes sure that the check
            // on the nodes above really ran, since exactly one is expected afterwards.
            ++tops;
            EXPECT_EQ(j.name, "Skeleton_torso_joint_1");
            expectAboveIsTheProductOfNodes(j, {0, 1}, sample("CesiumMan"));
        }
    }
    EXPECT_EQ(tops, 1);
    // Up to 4 influences, each naming a joint.
    size_t most = 0;
    for (const ImportVertex& v : c.vertices) {
        most = std::max(most, v.influences.size());
        for (const ImportInfluence& i : v.influences) {
            // The file has four slots for each vertex; those with zero weight must have been left
            // out. The joint number is asserted to lie inside the joint list.
            EXPECT_GT(i.weight, 0.0f);
            ASSERT_LT(static_cast<size_t>(i.joint), c.joints.size());
        }
    }
    EXPECT_EQ(most, 4u);
    // The texture: decoded to RGBA, the same pixels tinygltf's own loader gives.
    const tinygltf::Model model = loadModel(sample("CesiumMan"));
    ASSERT_EQ(c.images.size(), 1u);
    ASSERT_EQ(c.materials.size(), 1u);
    EXPECT_EQ(c.materials[0].image, 0);
    EXPECT_EQ(c.images[0].width, 1024);
    EXPECT_EQ(c.images[0].height, 1024);
    // tinygltf must also have given four components, or the comparison of bytes on the next line
    // would not be between like and like.
    ASSERT_EQ(model.images[0].component, 4);
    EXPECT_TRUE(c.images[0].rgba == model.images[0].image);
    for (const ImportTriangle& t : c.triangles) EXPECT_EQ(t.material, 0);
    EXPECT_EQ(c.clips[0].channels.size(), 57u);
}

TEST(GltfReader, RiggedSimpleDecomposesTheJointStoredAsAMatrix) {
    const ImportCharacter c = readOrFail(sample("RiggedSimple"));
    const tinygltf::Model model = loadModel(sample("RiggedSimple"));
    ASSERT_EQ(c.joints.size(), 2u);
    // Node 3 ("Bone") is stored as a matrix: T · R · S of its rest is that matrix.
    const ImportJoint* bone = nullptr;
    for (const ImportJoint& j : c.joints)
        if (j.name == "Bone") bone = &j;
    // Stops the test if the name was not found, as the pointer is followed below. It points into
    // c.joints, which does not change in this test.
    ASSERT_NE(bone, nullptr);
    ASSERT_EQ(model.nodes[3].matrix.size(), 16u);
    const ImportMatrix m = transformMatrix(bone->rest);
    // The reader split the matrix into translation, rotation and scale; transformMatrix puts them
    // together again. The indices differ because the result is row-major and the file's matrix
    // column-major.
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col) EXPECT_NEAR(m[4 * r + col], model.nodes[3].matrix[4 * col + r], 1e-6);
    EXPECT_EQ(bone->parent, -1);
    expectAboveIsTheProductOfNodes(*bone, {0, 1}, sample("RiggedSimple"));  // "Z_UP" and "Armature"
    // Row 1, column 2 of the row-major matrix, so a step along z becomes the same step along y.
    EXPECT_NEAR(bone->above[6], 1.0, 1e-6);                                 // the file's +Z is world +Y
    EXPECT_TRUE(c.materials.size() <= 1 && c.images.empty());
}

TEST(GltfReader, SimpleSkinReadsDataUrisUnnamedJointsAndNoMaterial) {
    const ImportCharacter c = readOrFail(sample("SimpleSkin"));
    ASSERT_EQ(c.joints.size(), 2u);
    // The names stay empty; the reader does not make some up.
    for (const ImportJoint& j : c.joints) EXPECT_TRUE(j.name.empty());
    // 10 positions, 8 triangles, no normals: flat, three vertices a triangle.
    EXPECT_EQ(c.vertices.size(), 24u);
    EXPECT_TRUE(contains(c.notes, "flat normals"));
    EXPECT_TRUE(c.materials.empty());
    // -1 says that the triangle has no material, in keeping with the empty material list.
    for (const ImportTriangle& t : c.triangles) EXPECT_EQ(t.material, -1);
    EXPECT_EQ(c.joints[1].parent, 0);
    ASSERT_EQ(c.clips.size(), 1u);
}

TEST(GltfReader, InterpolationTestCarriesEachChannelWithItsInterpolationAndBindsMeshesRigidly) {
    const ImportCharacter c = readOrFail(sample("InterpolationTest"));
    // Three interpolations for each of translation, rotation and scale.
    ASSERT_EQ(c.clips.size(), 9u);
    const std::map<std::string, ImportInterpolation> kinds{{"Step", ImportInterpolation::Step},
                                                           {"Linear", ImportInterpolation::Linear},
                                                           {"CubicSpline", ImportInterpolation::CubicSpline}};
    for (const ImportClip& clip : c.clips) {
        SCOPED_TRACE(clip.name);
        ASSERT_EQ(clip.channels.size(), 1u);
        const ImportChannel& ch = clip.channels[0];
        // The first word of the clip's name says which interpolation to expect. A word missing
        // from the map makes at() throw, which fails the test.
        EXPECT_EQ(ch.interpolation, kinds.at(clip.name.substr(0, clip.name.find(' '))));
        // Rotation is looked for first, then Scale; a name with neither is taken as a translation.
        const ImportPath path = clip.name.find("Rotation") != std::string::npos ? ImportPath::Rotation
                                : clip.name.find("Scale") != std::string::npos  ? ImportPath::Scale
                                                                                : ImportPath::Translation;
        EXPECT_EQ(ch.path, path);
        EXPECT_EQ(ch.componentsPerKey, path == ImportPath::Rotation ? 4 : 3);
        // For a cubic spline the tangents are kept beside the value, so a translation has 3 × 3 =
        // 9 numbers a key and a rotation 12. With the other two kinds it is 3 and 4.
        const size_t stride =
            static_cast<size_t>(ch.componentsPerKey) * (ch.interpolation == ImportInterpolation::CubicSpline ? 3 : 1);
        EXPECT_EQ(ch.values.size(), ch.times.size() * stride);
        // Each animated cube is its own joint, fully bound to it.
        const ImportJoint& joint = c.joints[static_cast<size_t>(ch.joint)];
        // These meshes have no skin of their own, yet the joint made for them has an inverse bind,
        // so the same skinning path serves them.
        EXPECT_TRUE(joint.hasInverseBind);
    }
    // Rigid binding means one influence with the whole weight. Here homeJoint must name the same
    // joint.
    for (const ImportVertex& v : c.vertices) {
        ASSERT_EQ(v.influences.size(), 1u);
        EXPECT_EQ(v.influences[0].weight, 1.0f);
        EXPECT_EQ(v.homeJoint, v.influences[0].joint);
    }
    EXPECT_TRUE(contains(c.notes, "bound rigidly"));
}

TEST(GltfReader, RotationKeysTurnFromXyzwIntoWxyz) {
    const ImportCharacter c = readOrFail(sample("InterpolationTest"));
    const tinygltf::Model model = loadModel(sample("InterpolationTest"));
    for (size_t a = 0; a < model.animations.size(); ++a) {
        const auto& s = model.animations[a].samplers[0];
        // Translation and scale clips keep their order of components, so they are passed over.
        if (model.animations[a].channels[0].target_path != "rotation") continue;
        const std::vector<double> stored = elements(model, s.output);
        const std::vector<double>& ours = c.clips[a].channels[0].values;
        ASSERT_EQ(ours.size(), stored.size());
        // Four at a time covers keys and cubic tangents alike, as both have four components. A
        // stored identity (0, 0, 0, 1) must arrive as (1, 0, 0, 0). Exact equality means that
        // nothing is rescaled on the way.
        for (size_t q = 0; q < stored.size(); q += 4) {
            EXPECT_EQ(ours[q], stored[q + 3]);
            EXPECT_EQ(ours[q + 1], stored[q]);
            EXPECT_EQ(ours[q + 2], stored[q + 1]);
            EXPECT_EQ(ours[q + 3], stored[q + 2]);
        }
    }
}

TEST(GltfReader, AnimatedMorphCubeKeepsItsTargetsAndTheirWeightsChannel) {
    const ImportCharacter c = readOrFail(sample("AnimatedMorphCube"));
    ASSERT_EQ(c.clips.size(), 1u);
    ASSERT_EQ(c.clips[0].channels.size(), 1u);
    const ImportChannel& weights = c.clips[0].channels[0];
    EXPECT_EQ(weights.path, ImportPath::Weights);
    EXPECT_EQ(weights.componentsPerKey, 2);  // two morph targets
    // Two weights for each key, one per target, and no tangents.
    EXPECT_EQ(weights.values.size(), weights.times.size() * 2);
    EXPECT_FALSE(contains(c.warnings, "morph"));
    EXPECT_EQ(weights.firstMorphTarget, 0);
    ASSERT_EQ(c.morphTargets.size(), 2u);
    for (const ImportMorphTarget& target : c.morphTargets) {
        EXPECT_EQ(target.defaultWeight, 0.0);  // the mesh's weights
        // One delta per vertex of the character, in the same order, so a target can be applied by
        // index. Normals have their own list of the same length.
        ASSERT_EQ(target.positionDeltas.size(), c.vertices.size());
        ASSERT_EQ(target.normalDeltas.size(), c.vertices.size());
        // The sum of absolute components is enough to tell a moved vertex from one at rest. Zeros
        // throughout would mean that the target was read but its data lost.
        double largest = 0;
        for (const auto& d : target.positionDeltas) largest = std::max(largest, std::fabs(d[0]) + std::fabs(d[1]) + std::fabs(d[2]));
        EXPECT_GT(largest, 0.0);  // each target moves something
    }
    // The cube gets one joint, although the weights channel moves no node.
    EXPECT_EQ(c.joints.size(), 1u);
}

// ---------------------------------------------------------------------------
// Bad input: a small valid rig written by tinygltf, then spoiled one way per case.

void appendBytes(std::vector<unsigned char>& buffer, const void* data, size_t size) {
    // Copies the bytes to the end and then fills with zeros up to a multiple of 4, so the next
    // piece starts on a 4-byte boundary as glTF needs for floats. Six bytes of indices, for one,
    // are followed by two zeros.
    const auto* p = static_cast<const unsigned char*>(data);
    buffer.insert(buffer.end(), p, p + size);
    while (buffer.size() % 4) buffer.push_back(0);
}

// Adds the data, a buffer view of its own and an accessor over it, and returns the accessor's
// number. `size` must cover `count` tightly packed elements. While nothing else adds views,
// accessor and view numbers stay equal, which the tests on bad input use.
int addAccessor(tinygltf::Model& m, const void* data, size_t size, int componentType, int type, size_t count) {
    tinygltf::BufferView view;
    view.buffer = 0;
    // The offset is taken before the bytes are appended, and the length leaves out the padding
    // added after them.
    view.byteOffset = m.buffers[0].data.size();
    view.byteLength = size;
    appendBytes(m.buffers[0].data, data, size);
    m.bufferViews.push_back(view);
    tinygltf::Accessor a;
    a.bufferView = static_cast<int>(m.bufferViews.size() - 1);
    a.componentType = componentType;
    a.type = type;
    a.count = count;
    m.accessors.push_back(a);
    return static_cast<int>(m.accessors.size() - 1);
}

// Node 0 carries a one-triangle mesh (four vertices, the last unused)
// skinned to joints 1 (root) and 2; one animation turns joint 2.
tinygltf::Model tinyRig() {
    // A valid model that touches nodes, skin, attributes, indices and animation with very little
    // data. The accessors are added in a fixed order that tests rely on: 0 positions, 1 normals, 2
    // indices, 3 joints, 4 weights, 5 inverse binds, 6 key times, 7 rotation keys. Insert a new
    // one at the end.
    tinygltf::Model m;
    m.asset.version = "2.0";
    m.buffers.resize(1);
    const float positions[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const uint16_t indices[3] = {0, 1, 2};
    // Four slots a vertex, naming places in skin.joints: 0 is node 1, 1 is node 2. With the
    // weights below, vertex 0 is shared half and half and the other three follow the tip in full.
    const uint8_t joints[16] = {0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const float weights[16] = {0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    float ibm[32] = {};
    // Puts ones on the diagonals: entries 0, 5, 10 and 15 of the first matrix and 16, 21, 26 and
    // 31 of the second.
    for (int k = 0; k < 2; ++k)
        for (int d = 0; d < 4; ++d) ibm[16 * k + 5 * d] = 1;
    // Entry 13 of a column-major matrix is its y translation. -1 undoes the tip's rest position of
    // (0, 1, 0), so at rest the skinned vertices stay where they are stored.
    ibm[16 + 13] = -1;  // joint 2 sits one up
    const float times[2] = {0, 1};
    // Quaternions as x, y, z, w. The first is no turn; the second has sin 45° and cos 45°, half
    // the angle, so it turns by 90 degrees about Z.
    const float rotations[8] = {0, 0, 0, 1, 0, 0, 0.7071068f, 0.7071068f};
    tinygltf::Primitive p;
    p.attributes["POSITION"] =
        addAccessor(m, positions, sizeof positions, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4);
    p.attributes["NORMAL"] =
        addAccessor(m, normals, sizeof normals, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4);
    p.indices =
        addAccessor(m, indices, sizeof indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, 3);
    p.attributes["JOINTS_0"] =
        addAccessor(m, joints, sizeof joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, 4);
    p.attributes["WEIGHTS_0"] =
        addAccessor(m, weights, sizeof weights, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, 4);
    p.mode = TINYGLTF_MODE_TRIANGLES;
    m.meshes.resize(1);
    m.meshes[0].primitives.push_back(p);
    tinygltf::Skin skin;
    // These are node numbers, and their order defines the joint numbers used by the vertices and
    // the inverse binds.
    skin.joints = {1, 2};
    skin.inverseBindMatrices = addAccessor(m, ibm, sizeof ibm, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4, 2);
    m.skins.push_back(skin);
    m.nodes.resize(3);
    m.nodes[0].mesh = 0;
    m.nodes[0].skin = 0;
    m.nodes[1].name = "root";
    m.nodes[1].children = {2};
    m.nodes[2].name = "tip";
    m.nodes[2].translation = {0, 1, 0};
    tinygltf::Animation a;
    a.name = "turn";
    tinygltf::AnimationSampler s;
    s.input = addAccessor(m, times, sizeof times, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, 2);
    s.output = addAccessor(m, rotations, sizeof rotations, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, 2);
    s.interpolation = "LINEAR";
    a.samplers.push_back(s);
    tinygltf::AnimationChannel ch;
    ch.sampler = 0;
    ch.target_node = 2;
    ch.target_path = "rotation";
    a.channels.push_back(ch);
    m.animations.push_back(a);
    tinygltf::Scene scene;
    // Node 2 is left out because it is reached as the child of node 1.
    scene.nodes = {0, 1};
    m.scenes.push_back(scene);
    m.defaultScene = 0;
    return m;
}

// Images are written with the uri the test gave them, untouched.
bool writeUriAsGiven(const std::string*, const std::string*, const tinygltf::Image* image, bool, std::string* uri,
                     void*) {
    *uri = image->uri;
    // Reports success to tinygltf, so the model is written even when the image named does not
    // exist.
    return true;
}

// Saves as JSON text with the buffers embedded as data URIs, without pretty printing. The tests
// that edit the text search for strings without spaces, such as "joints":[1,2], so the compact
// form matters. Returns the path so that calls can be nested.
std::string writeModel(const tinygltf::Model& m, const std::string& path) {
    tinygltf::TinyGLTF writer;
    writer.SetImageWriter(&writeUriAsGiven, nullptr);
    EXPECT_TRUE(writer.WriteGltfSceneToFile(&m, path, true, true, false, false));
    return path;
}

// The temporary stream is closed at the end of the statement, so a read that follows sees the
// whole text. Binary mode keeps the bytes as given.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Returns the file's bytes, zeros included, so it serves for .glb files as well as text. A file
// that cannot be opened gives an empty string.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the first occurrence and fails if there is none, so an edit that no longer fits the
// written text does not go unnoticed. ASSERT needs the void return, and it ends this helper and
// not the test.
void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// Takes the bits as they are, with no conversion of the number. 0x7fc00000 is a NaN in the IEEE
// format.
float bitsToFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Overwrites one float in the buffer. `number` counts floats from the accessor's start, not
// elements: number 4 of the positions is vertex 1's y. It needs tightly packed floats and an
// accessor with a buffer view.
void setFloat(tinygltf::Model& m, int accessor, size_t number, float value) {
    const tinygltf::Accessor& a = m.accessors[static_cast<size_t>(accessor)];
    const tinygltf::BufferView& v = m.bufferViews[static_cast<size_t>(a.bufferView)];
    std::memcpy(m.buffers[0].data.data() + v.byteOffset + a.byteOffset + 4 * number, &value, 4);
}

// A buffer view holding `size` bytes of data.
int addView(tinygltf::Model& m, const void* data, size_t size) {
    // Like addAccessor but without an accessor, for the parts of a sparse one. From here on, view
    // numbers run ahead of accessor numbers.
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = m.buffers[0].data.size();
    view.byteLength = size;
    appendBytes(m.buffers[0].data, data, size);
    m.bufferViews.push_back(view);
    return static_cast<int>(m.bufferViews.size() - 1);
}

// Makes accessor `a` sparse: its elements at `indices` (of indexType) are
// replaced by `values`, one element each.
void makeSparse(tinygltf::Model& m, int a, const void* indices, size_t indexBytes, int indexType, const float* values,
                size_t valueBytes, int count) {
    // This reference stays valid through the calls to addView below, since those grow the buffer
    // and the list of views but not the accessors.
    tinygltf::Accessor& accessor = m.accessors[static_cast<size_t>(a)];
    accessor.sparse.isSparse = true;
    accessor.sparse.count = count;
    accessor.sparse.indices.componentType = indexType;
    accessor.sparse.indices.byteOffset = 0;
    accessor.sparse.values.byteOffset = 0;
    // The indices' view is added first and the values' view follows it, so the two have
    // neighbouring numbers. The cases on bad sparse data count on this order.
    accessor.sparse.indices.bufferView = addView(m, indices, indexBytes);
    accessor.sparse.values.bufferView = addView(m, values, valueBytes);
}

// The tiny rig with one morph target (vertex 1 up by a half, vertex 3 out by
// a quarter) whose weight rises from 0 to 1 over the clip. `sparse`: the
// target, the rotation keys and the positions say the same as sparse
// accessors: the target as two replacements of zeros (byte indices), the
// keys as replacements of every element (32-bit indices) and the positions
// as one replacement of a wrong stored vertex (16-bit index).
tinygltf::Model morphRig(bool sparse) {
    tinygltf::Model m = tinyRig();
    // Accessor numbers from tinyRig's fixed order.
    const int positions = 0, rotations = 7;
    tinygltf::Primitive& p = m.meshes[0].primitives[0];
    const float deltas[12] = {0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.25f, 0, 0};
    const float weightKeys[2] = {0, 1};
    int target;
    if (sparse) {
        // No buffer view is given, and glTF reads such an accessor as zeros. The sparse part then
        // supplies the two vertices that move.
        tinygltf::Accessor zeros;
        zeros.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        zeros.type = TINYGLTF_TYPE_VEC3;
        zeros.count = 4;
        m.accessors.push_back(zeros);
        // Number 8, the first after tinyRig's eight accessors. Its sparse indices and values are
        // the first views to be added after the rig's, so they get numbers 8 and 9; the tests on
        // bad input use these three numbers.
        target = static_cast<int>(m.accessors.size() - 1);
        const uint8_t moved[2] = {1, 3};
        const float movedDeltas[6] = {0, 0.5f, 0, 0.25f, 0, 0};
        makeSparse(m, target, moved, sizeof moved, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, movedDeltas,
                   sizeof movedDeltas, 2);

        const float keys[8] = {0, 0, 0, 1, 0, 0, 0.7071068f, 0.7071068f};
        const uint32_t every[2] = {0, 1};
        // Takes away the stored keys, so the rotations can come from the sparse values alone: if
        // those were ignored, the keys would read as zeros.
        m.accessors[rotations].bufferView = -1;
        makeSparse(m, rotations, every, sizeof every, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, keys, sizeof keys, 2);

        // Float 7 is 2 × 3 + 1, vertex 2's y, which changes from 1 to 0. The sparse entry below
        // puts (0, 1, 0) back, so a reader that skipped it would show a wrong position.
        setFloat(m, positions, 7, 0.0f);  // vertex 2 stored wrong, then mended
        const uint16_t mended[1] = {2};
        const float vertex[3] = {0, 1, 0};
        makeSparse(m, positions, mended, sizeof mended, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, vertex, sizeof vertex,
                   1);
    } else {
        target = addAccessor(m, deltas, sizeof deltas, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4);
    }
    // One target that moves positions and has no normals. p is still valid here, as adding
    // accessors and views does not touch the meshes.
    p.targets.push_back({{"POSITION", target}});
    m.meshes[0].weights = {0};
    tinygltf::AnimationSampler s;
    // Both samplers share the key times, so the weight rises while the tip turns.
    s.input = m.animations[0].samplers[0].input;
    s.output = addAccessor(m, weightKeys, sizeof weightKeys, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, 2);
    s.interpolation = "LINEAR";
    m.animations[0].samplers.push_back(s);
    tinygltf::AnimationChannel ch;
    // The sampler just added, after the rotation's sampler 0. The channel targets node 0, which
    // carries the mesh, since glTF animates weights through the mesh's node.
    ch.sampler = 1;
    ch.target_node = 0;
    ch.target_path = "weights";
    m.animations[0].channels.push_back(ch);
    return m;
}

// Sets up the whole chain that leads to an image: primitive, material, texture, image. If a link
// were missing, the image would not be in use by the mesh. Returns the image's number.
int addImage(tinygltf::Model& m, const std::string& uri) {
    tinygltf::Image image;
    image.uri = uri;
    m.images.push_back(image);
    tinygltf::Texture texture;
    texture.source = static_cast<int>(m.images.size() - 1);
    m.textures.push_back(texture);
    tinygltf::Material material;
    material.pbrMetallicRoughness.baseColorTexture.index = static_cast<int>(m.textures.size() - 1);
    m.materials.push_back(material);
    m.meshes[0].primitives[0].material = static_cast<int>(m.materials.size() - 1);
    return texture.source;
}

// Turns three bytes at a time into four digits of 6 bits. {1, 2, 3} is 0x010203, which splits into
// 0, 16, 8 and 3: "AQID".
std::string base64(const std::vector<unsigned char>& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= bytes[i + 2];
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        // A last group with one or two bytes is filled up with '=', two or one of them. Eight
        // bytes, as used below, end in a group of two and so in one '='.
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// A PNG header that claims an image of width by height (no pixels follow).
std::vector<unsigned char> pngHeader(uint32_t width, uint32_t height) {
    std::vector<unsigned char> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // Width and height go in with the highest byte first: 30000 is 0x7530 and becomes 0, 0, 0x75,
    // 0x30.
    for (uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
    for (unsigned char c : {8, 6, 0, 0, 0, 0, 0, 0, 0}) b.push_back(c);
    return b;
}

TEST(GltfReader, TheTinyRigReadsAndTurns) {
    TempDir dir;
    const std::string path = writeModel(tinyRig(), dir.path() + "/rig.gltf");
    const ImportCharacter c = readOrFail(path);
    ASSERT_EQ(c.joints.size(), 2u);
    ASSERT_EQ(c.vertices.size(), 4u);
    ASSERT_EQ(c.triangles.size(), 1u);
    // The rig stores four slots for vertex 0, weighted 0.5, 0.5, 0 and 0. The two empty ones must
    // be gone.
    EXPECT_EQ(c.vertices[0].influences.size(), 2u);
    // At the end of the clip the tip joint has turned a quarter about Z: the
    // vertex at (1, 0, 0) bound to it swings about (0, 1, 0) to (1, 2, 0).
    const auto posed = skinVertices(c, jointWorldMatrices(c, sampleLocalTransforms(c, &c.clips[0], 1.0)));
    // The vertex lies at (1, -1, 0) seen from the tip. The quarter turn takes that to (1, 1, 0),
    // and the tip's own place adds 1 to y.
    EXPECT_NEAR(posed[1].position[0], 1.0, 1e-6);
    EXPECT_NEAR(posed[1].position[1], 2.0, 1e-6);
    EXPECT_EQ(c.sourceToYUp, kImportIdentity) << "glTF is +Y up";

    // --up z: read as Z-up, +Z turned into +Y by a rotation, and said.
    ImportReadOptions zUp;
    // Overrides the file format's own up axis for the same file as before, so that the axis option
    // is what differs between the two reads.
    zUp.upAxis = 'z';
    ImportCharacter turned;
    std::string reason;
    ASSERT_TRUE(readGltfCharacter(path, zUp, turned, reason)) << reason;
    EXPECT_EQ(transformDirection(turned.sourceToYUp, {0, 0, 1}), (ImportVec3{0, 1, 0}));
    // x has to change sign for this to be a rotation: with Z going to Y and X to -X, Y goes to Z
    // and the determinant is +1. Leaving X alone while swapping Y and Z would be a mirror and
    // would turn the model inside out.
    EXPECT_EQ(transformDirection(turned.sourceToYUp, {1, 0, 0}), (ImportVec3{-1, 0, 0}));
    bool said = false;
    for (const std::string& note : turned.notes) said = said || note.find("read as Z-up (forced)") != std::string::npos;
    EXPECT_TRUE(said);
}

TEST(GltfReader, StripsAndFansBecomeTrianglesAndPointsAreSkipped) {
    const struct {
        int mode;
        std::vector<std::array<uint32_t, 3>> triangles;
    } cases[] = {
        {TINYGLTF_MODE_TRIANGLES, {{0, 1, 2}}},  // the fourth vertex is left over
        {TINYGLTF_MODE_TRIANGLE_STRIP, {{0, 1, 2}, {2, 1, 3}}},
        {TINYGLTF_MODE_TRIANGLE_FAN, {{0, 1, 2}, {0, 2, 3}}},
    };
    TempDir dir;
    for (const auto& kind : cases) {
        SCOPED_TRACE(kind.mode);
        tinygltf::Model m = tinyRig();
        // Without indices the mode is applied to the four vertices in stored order. The rig's
        // three indices would give a single triangle in all three modes.
        m.meshes[0].primitives[0].indices = -1;
        m.meshes[0].primitives[0].mode = kind.mode;
        const ImportCharacter c = readOrFail(writeModel(m, dir.file("mode.gltf")));
        // Guards the loop below, which uses the character's count to index the expected list.
        ASSERT_EQ(c.triangles.size(), kind.triangles.size());
        // The order inside a triangle counts too. In a strip the second triangle has its first two
        // corners swapped, from 1, 2, 3 to 2, 1, 3, so that both face the same way.
        for (size_t t = 0; t < c.triangles.size(); ++t) EXPECT_EQ(c.triangles[t].vertices, kind.triangles[t]);
    }
    // Points beside triangles: skipped, and said so.
    tinygltf::Model m = tinyRig();
    // The standard lets push_back take an element of the same vector. Both primitives name the
    // same accessors, so the points are complete data that is left out because of the mode.
    m.meshes[0].primitives.push_back(m.meshes[0].primitives[0]);
    m.meshes[0].primitives[1].mode = TINYGLTF_MODE_POINTS;
    const ImportCharacter c = readOrFail(writeModel(m, dir.file("points.gltf")));
    EXPECT_EQ(c.vertices.size(), 4u);
    EXPECT_TRUE(contains(c.warnings, "points or lines: skipped"));
}

TEST(GltfReader, AMeshWithoutSkinUnderAJointFollowsTheJoint) {
    // A prop (the rig's own triangle, unskinned) held by the tip joint, half
    // a unit out along x and turned: it becomes a joint below the tip.
    tinygltf::Model m = tinyRig();
    tinygltf::Mesh prop;
    // Reuses the rig's accessors for positions, normals and indices. The joint and weight
    // attributes are removed, as the prop's node names no skin.
    prop.primitives.push_back(m.meshes[0].primitives[0]);
    prop.primitives[0].attributes.erase("JOINTS_0");
    prop.primitives[0].attributes.erase("WEIGHTS_0");
    m.meshes.push_back(prop);
    tinygltf::Node held;
    held.name = "prop";
    held.mesh = 1;
    held.translation = {0.5, 0, 0};
    // x, y, z, w with 0.6² + 0.8² = 1, so a proper rotation, about 74 degrees around Y. Turn and
    // offset together tell the two orders of multiplication apart.
    held.rotation = {0, 0.6, 0, 0.8};
    m.nodes.push_back(held);
    // The prop was pushed as node 3, after the rig's three nodes, and hangs from node 2, the tip.
    m.nodes[2].children = {3};
    TempDir dir;
    const std::string path = writeModel(m, dir.file("prop.gltf"));
    const ImportCharacter c = readOrFail(path);
    ASSERT_EQ(c.joints.size(), 3u);
    EXPECT_EQ(c.joints[2].name, "prop");
    // Parent numbers refer to the character's joints, in which the tip is 1, and not to the file's
    // nodes, in which it is 2.
    EXPECT_EQ(c.joints[2].parent, 1);
    const tinygltf::Model model = loadModel(path);
    // Both ends of the clip and a time between its two keys, where the tip is partly turned and
    // the prop has to follow.
    for (double time : {0.0, 0.4, 1.0}) {
        SCOPED_TRACE(time);
        const auto ours = skinVertices(c, jointWorldMatrices(c, sampleLocalTransforms(c, &c.clips[0], time)));
        const std::vector<Vec> expected = referencePositions(model, 0, time);
        ASSERT_EQ(ours.size(), expected.size());
        for (size_t v = 0; v < ours.size(); ++v)
            for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(ours[v].position[i], expected[v][i], 1e-6) << v;
    }
}

TEST(GltfReader, ReadsADeepChainOfNodesAboveTheRig) {
    // 100,000 nodes, each one up from the last, between the scene and the
    // rig's root: read in one pass each way, nothing recursive.
    tinygltf::Model m = tinyRig();
    // Deep enough that a function calling itself for each level would be likely to run out of
    // stack.
    const int depth = 100000;
    for (int i = 0; i < depth; ++i) {
        tinygltf::Node link;
        link.translation = {0, 0.001, 0};
        // The size before the push is this link's own number, so the child is the number after it.
        // The last link closes the chain onto node 1, the rig's root.
        link.children = {i + 1 < depth ? static_cast<int>(m.nodes.size()) + 1 : 1};
        m.nodes.push_back(link);
    }
    // Node 1 is now a child and can no longer be listed as a scene root; node 3, the first link,
    // stands in for it. Node 0 still carries the mesh.
    m.scenes[0].nodes = {0, 3};
    TempDir dir;
    const ImportCharacter c = readOrFail(writeModel(m, dir.file("deep.gltf")));
    ASSERT_EQ(c.joints.size(), 2u);
    // The links are not joints, so their product is kept in the top joint's fixed transform. Entry
    // 7 is its y translation, 100,000 × 0.001 = 100.
    EXPECT_NEAR(c.joints[0].above[7], depth * 0.001, 1e-6);
}

TEST(GltfReader, NamesWhatItDoesNotCarry) {
    tinygltf::Model m = tinyRig();
    m.scenes.push_back(m.scenes[0]);
    m.extensionsUsed = {"KHR_lights_punctual"};
    m.cameras.resize(1);
    m.cameras[0].type = "perspective";
    m.cameras[0].perspective.yfov = 1;
    m.cameras[0].perspective.znear = 0.1;
    tinygltf::Animation moveMeshNode = m.animations[0];
    // Copying the whole animation keeps its sampler, so the channel is valid in itself and can be
    // dropped for its target alone.
    moveMeshNode.channels[0].target_node = 0;  // the skinned mesh's own node
    m.animations.push_back(moveMeshNode);
    TempDir dir;
    const ImportCharacter c = readOrFail(writeModel(m, dir.file("extras.gltf")));
    EXPECT_TRUE(contains(c.notes, "2 scenes")) << "scenes";
    EXPECT_TRUE(contains(c.notes, "camera")) << "cameras";
    EXPECT_TRUE(contains(c.warnings, "KHR_lights_punctual")) << "extensions";
    EXPECT_TRUE(contains(c.warnings, "skinned mesh's node, whose transform glTF ignores: dropped"));
    // The clip without channels is kept, so that a clip's number still matches the animation's
    // number in the file.
    ASSERT_EQ(c.clips.size(), 2u);
    EXPECT_TRUE(c.clips[1].channels.empty());
}

TEST(GltfReader, RefusesBadInputWithAReasonNamingTheProblem) {
    using Spoil = std::function<void(tinygltf::Model&)>;
    // One way to spoil the rig: `spoil` changes the model before it is written, `edit` changes the
    // text afterwards and may be empty, and `reasonPart` must appear in the reason the reader
    // gives.
    struct Case {
        const char* what;
        Spoil spoil;
        std::function<void(std::string&)> edit;  // on the written JSON text
        const char* reasonPart;
    };
    // Numbers from the order in tinyRig. They serve for accessors and for buffer views, since each
    // of these accessors has the view with the same number.
    const int positions = 0, indices = 2, joints = 3, weights = 4, ibm = 5, times = 6, rotations = 7;
    const std::vector<Case> cases = {
        {"a child that does not exist", [](tinygltf::Model& m) { m.nodes[2].children = {7}; }, nullptr, "child 7"},
        {"a cycle",
         [](tinygltf::Model& m) {
             // Node 1 leads to 2 and 2 back to 1. The scene then lists node 0 alone, because node
             // 1 now has a parent and is no root.
             m.nodes[2].children = {1};
             m.scenes[0].nodes = {0};
         },
         nullptr, "cycle"},
        {"two parents", [](tinygltf::Model& m) { m.nodes[0].children = {2}; }, nullptr, "more than one parent"},
        {"a scene node that does not exist", [](tinygltf::Model& m) { m.scenes[0].nodes.push_back(9); }, nullptr,
         "node 9"},
        {"a skin with no joints", [](tinygltf::Model&) {},
         [](std::string& t) { replaceOnce(t, "\"joints\":[1,2]", "\"joints\":[]"); }, "no joints"},
        {"a skin joint that does not exist", [](tinygltf::Model& m) { m.skins[0].joints[1] = 12; }, nullptr,
         "joint node 12"},
        {"a vertex joint past the skin",
         [&](tinygltf::Model& m) { m.buffers[0].data[m.bufferViews[joints].byteOffset + 1] = 5; }, nullptr,
         "names joint 5"},
        {"a position not finite", [&](tinygltf::Model& m) { setFloat(m, positions, 4, bitsToFloat(0x7fc00000u)); },
         nullptr, "not finite"},
        {"a weight not finite", [&](tinygltf::Model& m) { setFloat(m, weights, 0, INFINITY); }, nullptr, "not finite"},
        {"a negative weight", [&](tinygltf::Model& m) { setFloat(m, weights, 0, -0.5f); }, nullptr, "negative weight"},
        {"an inverse bind not finite", [&](tinygltf::Model& m) { setFloat(m, ibm, 3, INFINITY); }, nullptr,
         "not finite"},
        {"a key time not finite", [&](tinygltf::Model& m) { setFloat(m, times, 1, bitsToFloat(0x7fc00000u)); }, nullptr,
         "not finite"},
        {"a rotation key not finite", [&](tinygltf::Model& m) { setFloat(m, rotations, 2, INFINITY); }, nullptr,
         "not finite"},
        {"key times that decrease", [&](tinygltf::Model& m) { setFloat(m, times, 1, -1); }, nullptr, "decrease"},
        {"a translation not finite",
         [](tinygltf::Model& m) {
             // 12345 is a marker that is easy to find in the written text. The edit turns it into
             // 1e999, a number too large for a double, which the model itself could not carry into
             // JSON.
             m.nodes[2].translation = {0, 12345, 0};
         },
         [](std::string& t) { replaceOnce(t, "12345", "1e999"); }, "number overflow"},
        {"an index past the vertices",
         [&](tinygltf::Model& m) { m.buffers[0].data[m.bufferViews[indices].byteOffset + 2] = 9; }, nullptr,
         "index out of range"},
        {"an accessor that does not exist",
         [](tinygltf::Model& m) { m.meshes[0].primitives[0].attributes["POSITION"] = 40; }, nullptr, "accessor 40"},
        {"an accessor past its buffer view", [&](tinygltf::Model& m) { m.accessors[positions].count = 5; }, nullptr,
         "past the end"},
        {"a buffer view past its buffer", [&](tinygltf::Model& m) { m.bufferViews[positions].byteLength = 100000; },
         nullptr, "past the end"},
        // Lengths and offsets whose sums wrap around 2^64 back into the buffer.
        {"a buffer view 40 bytes short of 2^64",
         [&](tinygltf::Model& m) {
             // ~0 - 39 is 2^64 - 40, so offset plus length wraps to exactly 0, and a plain test of
             // the sum against the buffer's size would let it through. The raised count would then
             // ask for ten million vertices.
             m.bufferViews[positions].byteOffset = 40;
             m.bufferViews[positions].byteLength = ~uint64_t(0) - 39;
             m.accessors[positions].count = 10000000;
         },
         nullptr, "past the end"},
        {"an accessor 4 bytes short of 2^64 into its view",
         [&](tinygltf::Model& m) { m.accessors[positions].byteOffset = 12344; },
         [](std::string& t) { replaceOnce(t, "\"byteOffset\":12344", "\"byteOffset\":18446744073709551612"); },
         "past the end"},
        {"an image's buffer view 8 bytes short of 2^64",
         [&](tinygltf::Model& m) {
             // Makes the image come from a buffer view and not from a uri. Offset 8 plus length
             // 2^64 - 8 wraps to 0, the same trap on the path that loads images.
             addImage(m, "");
             m.images[0].uri.clear();
             m.images[0].mimeType = "image/png";
             tinygltf::BufferView view;
             view.buffer = 0;
             view.byteOffset = 8;
             view.byteLength = ~uint64_t(0) - 7;
             m.bufferViews.push_back(view);
             m.images[0].bufferView = static_cast<int>(m.bufferViews.size() - 1);
         },
         nullptr, "image 0's buffer view reaches past the end"},
        {"a cubic spline with one value per key time",
         [&](tinygltf::Model& m) { m.animations[0].samplers[0].interpolation = "CUBICSPLINE"; }, nullptr,
         "values for 2 key times (a cubic spline needs 6: three per key time)"},
        {"an absurd vertex count", [&](tinygltf::Model& m) { m.accessors[positions].count = 20000000; }, nullptr,
         "more than the reader accepts"},
        // The morph rig's sparse target: accessor 8, its indices (bytes 1, 3)
        // in buffer view 8, its values in view 9.
        {"more sparse values than elements",
         [](tinygltf::Model& m) {
             // Replaces the tiny rig handed in by the morph rig, whose sparse accessors this and
             // the following sparse cases spoil.
             m = morphRig(true);
             m.accessors[8].sparse.count = 5;
         },
         nullptr, "claims 5 sparse values for its 4 elements"},
        {"no sparse values",
         [](tinygltf::Model& m) {
             m = morphRig(true);
             m.accessors[8].sparse.count = 0;
         },
         nullptr, "claims 0 sparse values"},
        {"a sparse count near 2^31",
         [](tinygltf::Model& m) {
             m = morphRig(true);
             // The largest 32-bit int. Multiplied by an element's 12 bytes it no longer fits in 32
             // bits, so the count must be refused before sizes are worked out from it.
             m.accessors[8].sparse.count = 2147483647;
         },
         nullptr, "claims 2147483647 sparse values"},
        {"a sparse index past the elements",
         [](tinygltf::Model& m) {
             m = morphRig(true);
             // The second index byte changes from 3 to 4, one past the last of the elements 0 to
             // 3.
             m.buffers[0].data[m.bufferViews[8].byteOffset + 1] = 4;
         },
         nullptr, "sparse index 4, past its 4 elements"},
        {"sparse indices that repeat",
         [](tinygltf::Model& m) {
             m = morphRig(true);
             // The indices become 1, 1. glTF wants them strictly increasing, so a repeat is
             // refused as well as a step back.
             m.buffers[0].data[m.bufferViews[8].byteOffset + 1] = 1;
         },
         nullptr, "sparse indices do not increase"},
        {"sparse indices that are not integers",
         [](tinygltf::Model& m) {
             m = morphRig(true);
             m.accessors[8].sparse.indices.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
         },
         nullptr, "sparse indices are not unsigned integers"},
        {"sparse indices in a buffer view that does not exist",
         [](tinygltf::Model& m) {
             m = morphRig(true);
             m.accessors[8].sparse.indices.bufferView = 40;
         },
         nullptr, "sparse indices names buffer view 40"},
        {"sparse values past their buffer view",
         [](tinygltf::Model& m) {
             m = morphRig(true);
             // The values fill their view, two elements of 12 bytes. Starting 4 bytes in, they
             // would end at 28 of 24.
             m.accessors[8].sparse.values.byteOffset = 4;
         },
         nullptr, "sparse values reaches past the end of its buffer view"},
        {"a sparse offset below zero",
         [](tinygltf::Model& m) {
             m = morphRig(true);
             m.accessors[8].sparse.values.byteOffset = -4;
         },
         nullptr, "negative byte offset"},
        {"a sparse value not finite",
         [](tinygltf::Model& m) {
             m = morphRig(true);
             const float nan = bitsToFloat(0x7fc00000u);
             // Four bytes in is the second float of the values, the y of the first moved vertex.
             // View 9 holds the values, as morphRig adds it right after the indices.
             std::memcpy(m.buffers[0].data.data() + m.bufferViews[9].byteOffset + 4, &nan, 4);
         },
         nullptr, "sparse values holds a number that is not finite"},
        {"fewer values than key times", [&](tinygltf::Model& m) { m.accessors[rotations].count = 1; }, nullptr,
         "values for 2 key times"},
        {"a channel on a node that does not exist",
         [](tinygltf::Model& m) { m.animations[0].channels[0].target_node = 30; }, nullptr, "node 30"},
        {"no mesh", [](tinygltf::Model& m) { m.nodes[0].mesh = -1; }, nullptr, "no mesh"},
        {"a missing image", [](tinygltf::Model& m) { addImage(m, "missing.png"); }, nullptr, "image 0 cannot be read"},
        {"an image that is no image",
         [](tinygltf::Model& m) {
             // Correct base64 whose eight bytes are not a picture, so the uri decodes and the
             // image check itself has to refuse it.
             addImage(m, "data:image/png;base64," + base64({1, 2, 3, 4, 5, 6, 7, 8}));
         },
         nullptr, "not an image"},
        {"an absurd image",
         [](tinygltf::Model& m) { addImage(m, "data:image/png;base64," + base64(pngHeader(30000, 100))); }, nullptr,
         "more than the reader accepts"},
        {"a damaged image",
         [](tinygltf::Model& m) { addImage(m, "data:image/png;base64," + base64(pngHeader(64, 64))); }, nullptr,
         "cannot be decoded"},
        {"a matrix with shear",
         [](tinygltf::Model& m) {
             m.nodes[2].translation.clear();
             // Column-major, so the second column is (0.5, 1, 0). It is not at right angles to the
             // first, (1, 0, 0), and no translation, rotation and scale in that order can give
             // such a matrix. The translation is cleared because a node has either form, not both.
             m.nodes[2].matrix = {1, 0, 0, 0, 0.5, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
         },
         nullptr, "shear"},
        {"a required extension it cannot read",
         [](tinygltf::Model& m) {
             // The first extension is one that the reader accepts, as another test shows, so the
             // reason must name the second and not simply the first in the list.
             m.extensionsRequired = {"KHR_mesh_quantization", "EXT_mesh_gpu_instancing"};
             m.extensionsUsed = m.extensionsRequired;
         },
         nullptr, "requires the extension EXT_mesh_gpu_instancing"},
        {"glTF 1", [](tinygltf::Model&) {}, [](std::string& t) { replaceOnce(t, "\"2.0\"", "\"1.0\""); },
         "version 1.0"},
        {"an unknown interpolation", [](tinygltf::Model& m) { m.animations[0].samplers[0].interpolation = "BOUNCY"; },
         nullptr, "BOUNCY"},
    };
    TempDir dir;
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.what);
        // A fresh rig for each case, so one case's damage does not reach the next. The file name
        // is reused and overwritten.
        tinygltf::Model m = tinyRig();
        bad.spoil(m);
        const std::string path = writeModel(m, dir.path() + "/bad.gltf");
        // An empty std::function is false, which is the case for rows with nullptr here.
        if (bad.edit) {
            std::string text = readText(path);
            bad.edit(text);
            writeText(path, text);
        }
        ImportCharacter c;
        c.format = "junk";
        std::string reason;
        // Starts right before the read and is stopped right after it, so that the building and
        // writing of the model above are not measured.
        AllocationProbe probe;
        EXPECT_FALSE(readGltfCharacter(path, ImportReadOptions{}, c, reason));
        probe.stop();
        // No single allocation may reach 1 MiB. The case with 20,000,000 vertices would need 240
        // MB for its positions alone, so such a count has to be checked against the data or a
        // limit before memory is asked for.
        EXPECT_LT(probe.largest(), size_t(1) << 20);  // nothing sized from a lying count
        EXPECT_NE(reason.find(bad.reasonPart), std::string::npos) << reason;
        // The reason leaves out the path, so that a caller can put it in front itself, as
        // readOrFail does.
        EXPECT_EQ(reason.find(path), std::string::npos) << reason;
        // A refused file must not leave a partly filled character behind.
        EXPECT_TRUE(c.joints.empty() && c.vertices.empty());
    }
}

TEST(GltfReader, SparseAccessorsReadAsTheDenseOnesTheyStandFor) {
    TempDir dir;
    const std::string densePath = writeModel(morphRig(false), dir.path() + "/dense.gltf");
    const std::string sparsePath = writeModel(morphRig(true), dir.path() + "/sparse.gltf");
    size_t sparseAccessors = 0;
    // isSparse is a bool and adds 0 or 1. The count is taken from the file as written, which
    // proves that the comparison below is between a sparse and a dense file.
    for (const tinygltf::Accessor& a : loadModel(sparsePath).accessors) sparseAccessors += a.sparse.isSparse;
    ASSERT_EQ(sparseAccessors, 3u) << "the target, the rotation keys and the positions";
    const ImportCharacter dense = readOrFail(densePath);
    const ImportCharacter sparse = readOrFail(sparsePath);

    ASSERT_EQ(sparse.vertices.size(), dense.vertices.size());
    // Vertex 2 is stored wrong in the sparse file and corrected by its sparse entry, so this also
    // checks that replacements win over stored values. The floats are the same in both files,
    // hence no tolerance.
    for (size_t v = 0; v < dense.vertices.size(); ++v)
        EXPECT_EQ(sparse.vertices[v].position, dense.vertices[v].position) << "vertex " << v;
    ASSERT_EQ(dense.morphTargets.size(), 1u);
    ASSERT_EQ(sparse.morphTargets.size(), 1u);
    EXPECT_EQ(sparse.morphTargets[0].positionDeltas, dense.morphTargets[0].positionDeltas);
    // Compared with fixed numbers too, since two equal but wrong reads would pass the line before.
    // Vertices 1 and 3 move; the zeros come from an accessor without stored data.
    const std::vector<std::array<double, 3>> moved = {{0, 0, 0}, {0, 0.5, 0}, {0, 0, 0}, {0.25, 0, 0}};
    EXPECT_EQ(sparse.morphTargets[0].positionDeltas, moved);

    ASSERT_EQ(sparse.clips.size(), 1u);
    ASSERT_EQ(dense.clips.size(), 1u);
    ASSERT_EQ(sparse.clips[0].channels.size(), 2u);  // the turn and the weight
    ASSERT_EQ(dense.clips[0].channels.size(), 2u);
    // Path, times and values are the parts that sparse data could change. The rotation values come
    // wholly from sparse entries in one of the files.
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(sparse.clips[0].channels[k].path, dense.clips[0].channels[k].path);
        EXPECT_EQ(sparse.clips[0].channels[k].times, dense.clips[0].channels[k].times);
        EXPECT_EQ(sparse.clips[0].channels[k].values, dense.clips[0].channels[k].values);
    }
    // Played: at every time the same skin and the same weight.
    for (double t : {0.0, 0.25, 0.5, 1.0}) {
        SCOPED_TRACE(t);
        const auto a = skinVertices(dense, jointWorldMatrices(dense, sampleLocalTransforms(dense, &dense.clips[0], t)));
        const auto b =
            skinVertices(sparse, jointWorldMatrices(sparse, sampleLocalTransforms(sparse, &sparse.clips[0], t)));
        ASSERT_EQ(a.size(), b.size());
        for (size_t v = 0; v < a.size(); ++v) EXPECT_EQ(a[v].position, b[v].position) << "vertex " << v;
        for (size_t k = 0; k < 2; ++k)
            if (dense.clips[0].channels[k].path == ImportPath::Weights) {
                // The weight is compared by sampling its channel, apart from the positions. The
                // index k serves both characters because their channels were compared in the same
                // order above.
                EXPECT_EQ(sampleChannel(sparse.clips[0].channels[k], t), sampleChannel(dense.clips[0].channels[k], t));
            }
    }
}

TEST(GltfReader, RefusesFilesThatAreNotGltfOrAreCut) {
    TempDir dir;
    // The bytes of a valid binary file, cut or altered in the cases below.
    const std::string cesium = readText(sample("CesiumMan"));
    std::string deep = "{\"asset\":{\"version\":\"2.0\"},\"extras\":";
    // 100,000 opening brackets and no closing one. The reader must refuse by depth, before a
    // parser that calls itself for each level can run out of stack.
    for (int i = 0; i < 100000; ++i) deep += "[";
    std::string lyingGlb = cesium.substr(0, 64);
    // Bytes 12 to 15 hold the length of the first chunk, lowest byte first, so these give
    // 0x7fffffff, about 2 GB in a file of 64 bytes.
    lyingGlb[12] = '\xff', lyingGlb[13] = '\xff', lyingGlb[14] = '\xff', lyingGlb[15] = '\x7f';
    const struct {
        const char* what;
        std::string bytes;
        const char* reasonPart;
    } cases[] = {
        {"text", "hello, world\n", "not a glTF file"},
        {"empty", "", "not a glTF file"},
        {"a binary header cut short", cesium.substr(0, 12), "truncated"},
        {"a binary file cut in its JSON", cesium.substr(0, 1000), "truncated"},
        {"a binary file cut in its buffer", cesium.substr(0, cesium.size() / 2), "is truncated (its header gives"},
        {"a JSON chunk longer than the file", lyingGlb, "truncated"},
        {"a binary chunk longer than the file", [&] {
             // Its length word (after the JSON chunk) grown by 4, the header's total kept.
             std::string bytes = cesium;
             // A binary glTF begins with 12 bytes of header and 8 bytes of chunk header, so the
             // JSON starts at 20 and the next chunk's length word is at 20 + json. Copying the
             // words directly suits a little-endian machine, the file's byte order.
             uint32_t json = 0, bin = 0;
             std::memcpy(&json, bytes.data() + 12, 4);
             std::memcpy(&bin, bytes.data() + 20 + json, 4);
             // Four more keeps the length a multiple of 4, so the overrun is what is wrong with it
             // and not the alignment.
             bin += 4;
             std::memcpy(&bytes[20 + json], &bin, 4);
             return bytes;
         }(),
         "its binary chunk reaches past the end of the file"},
        {"a binary of version 1", std::string(cesium).replace(4, 1, "\x01"), "glTF binary of version 1, not 2"},
        {"JSON cut short", "{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [", "not a valid glTF file"},
        {"JSON nested without end", deep, "nests"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.what);
        // The cases that are JSON text use the .glb name as well, so the reader has to go by the
        // bytes and not by the ending.
        const std::string path = dir.path() + "/bad.glb";
        writeText(path, bad.bytes);
        ImportCharacter c;
        std::string reason;
        EXPECT_FALSE(readGltfCharacter(path, ImportReadOptions{}, c, reason));
        EXPECT_NE(reason.find(bad.reasonPart), std::string::npos) << reason;
    }
    std::string reason;
    ImportCharacter c;
    // A directory can exist and be opened without being readable as a file, so it needs its own
    // reason.
    EXPECT_FALSE(readGltfCharacter(dir.path(), ImportReadOptions{}, c, reason));
    EXPECT_EQ(reason, "not a regular file");
    EXPECT_FALSE(readGltfCharacter(dir.path() + "/none.glb", ImportReadOptions{}, c, reason));
    EXPECT_EQ(reason, "cannot be opened: No such file or directory");
    // Named pipes nobody writes to, as the file and as a buffer it names:
    // refused at once, not waited on.
    const std::string pipe = dir.file("pipe.glb");
    // Opening a named pipe for reading normally blocks until someone opens it for writing. A
    // reader that opened it without checking would hang the test rather than fail it.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(readGltfCharacter(pipe, ImportReadOptions{}, c, reason));
    EXPECT_EQ(reason, "not a regular file");
    ASSERT_EQ(mkfifo(dir.file("pipe.bin").c_str(), 0600), 0);
    std::string text = readText(writeModel(tinyRig(), dir.file("piped.gltf")));
    // Finds the embedded buffer, which writeModel stores as a data URI.
    const size_t uri = text.find("\"uri\":\"data:");
    ASSERT_NE(uri, std::string::npos);
    // "uri":" is 7 characters, so the search for the closing quote starts at the value's first
    // character; base64 has no quotes inside. The whole entry is then exchanged for one that names
    // the pipe.
    text.replace(uri, text.find('"', uri + 7) + 1 - uri, "\"uri\":\"pipe.bin\"");
    writeText(dir.file("piped.gltf"), text);
    EXPECT_FALSE(readGltfCharacter(dir.file("piped.gltf"), ImportReadOptions{}, c, reason));
    EXPECT_NE(reason.find("not a valid glTF file"), std::string::npos) << reason;
}

// The tiny rig's four corners given texture coordinates, as floats.
int addCornerTexCoords(tinygltf::Model& m) {
    // The same numbers as the x and y of the rig's positions, so each corner's coordinate is easy
    // to tell in the tests.
    const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    const int accessor = addAccessor(m, uv, sizeof uv, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 4);
    m.meshes[0].primitives[0].attributes["TEXCOORD_0"] = accessor;
    return accessor;
}

TEST(GltfReader, QuantizedAttributesReadAsTheValuesTheyStandFor) {
    // Positions as unsigned shorts (whole numbers, read as they are), normals
    // as normalised bytes padded to four, texture coordinates as normalised
    // unsigned shorts: what quantising exporters write.
    tinygltf::Model quantized = tinyRig();
    // Integer positions and normals are not part of core glTF, so a file that has them must
    // require the extension, and what is required must also be listed as used.
    quantized.extensionsRequired = {"KHR_mesh_quantization"};
    quantized.extensionsUsed = quantized.extensionsRequired;
    // Each row of four is x, y, z and a filler that brings 6 bytes up to 8.
    const uint16_t positions[16] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0};
    const int8_t normals[16] = {0, 0, 127, 0, 0, 0, 127, 0, 0, 0, 127, 0, 0, 0, 127, 0};
    const uint16_t uv[8] = {0, 0, 65535, 0, 0, 32768, 65535, 65535};
    // Stays valid through the calls below, because addAccessor grows the buffer, views and
    // accessors but not the meshes.
    tinygltf::Primitive& p = quantized.meshes[0].primitives[0];
    p.attributes["POSITION"] =
        addAccessor(quantized, positions, sizeof positions, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC3, 4);
    // back() is the view of the accessor just added. Without the stride the data would be read in
    // steps of 6 bytes, and vertex 1 would start on vertex 0's filler.
    quantized.bufferViews.back().byteStride = 8;
    p.attributes["NORMAL"] =
        addAccessor(quantized, normals, sizeof normals, TINYGLTF_COMPONENT_TYPE_BYTE, TINYGLTF_TYPE_VEC3, 4);
    quantized.bufferViews.back().byteStride = 4;
    // The flag makes 127 read as 127 / 127 = 1. Without it the normal would be 127 units long.
    quantized.accessors.back().normalized = true;
    p.attributes["TEXCOORD_0"] =
        addAccessor(quantized, uv, sizeof uv, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC2, 4);
    // The positions have no such flag, so their numbers stay whole: 1 reads as 1.0 and not as 1 /
    // 65535.
    quantized.accessors.back().normalized = true;
    tinygltf::Model plain = tinyRig();
    addCornerTexCoords(plain);
    TempDir dir;
    const ImportCharacter a = readOrFail(writeModel(plain, dir.file("plain.gltf")));
    const ImportCharacter b = readOrFail(writeModel(quantized, dir.file("quantized.gltf")));
    ASSERT_EQ(a.vertices.size(), 4u);
    ASSERT_EQ(b.vertices.size(), a.vertices.size());
    for (size_t v = 0; v < a.vertices.size(); ++v) {
        SCOPED_TRACE(v);
        // Exact, since small whole numbers are the same from shorts and from floats. The
        // normalised values below go through a division and are compared with a tolerance.
        EXPECT_EQ(b.vertices[v].position, a.vertices[v].position);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.vertices[v].normal[k], a.vertices[v].normal[k], 1e-12);
        EXPECT_NEAR(b.vertices[v].texCoord[0], a.vertices[v].texCoord[0], 1e-12);
        // 32768 / 65535 for the middle of the image, as the file stands for.
        EXPECT_NEAR(b.vertices[v].texCoord[1], v == 2 ? 32768.0 / 65535.0 : a.vertices[v].texCoord[1], 1e-12);
    }
    EXPECT_TRUE(contains(b.notes, "KHR_mesh_quantization"));
}

TEST(GltfReader, ATextureTransformMovesTheTextureCoordinates) {
    TempDir dir;
    const unsigned char pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    // The row length of 8 bytes is 2 pixels of 4 bytes. The picture is written first because the
    // models below name it by its relative file name and are read from the same folder.
    ASSERT_TRUE(stbi_write_png(dir.file("skin.png").c_str(), 2, 2, 4, pixels, 8));
    // The lower left quarter of the image, turned a quarter: offset (0, 1),
    // rotation pi/2, scale 1/2. The corners (0,0), (1,0), (0,1), (1,1) land
    // on (0,1), (0,1/2), (1/2,1), (1/2,1/2).
    const auto withTransform = [&](const std::string& json) {
        // Writes the textured rig with a given transform and returns its path. The JSON is passed
        // in as text, so that malformed transforms can be written too.
        tinygltf::Model m = tinyRig();
        addCornerTexCoords(m);
        addImage(m, "skin.png");
        m.extensionsUsed = {"KHR_texture_transform"};
        std::string text = readText(writeModel(m, dir.file("t.gltf")));
        // Puts the extension object in front of the index inside baseColorTexture. It relies on
        // the writer's compact text and on index being the first entry there.
        replaceOnce(text, "\"baseColorTexture\":{\"index\":0",
                    "\"baseColorTexture\":{\"extensions\":{\"KHR_texture_transform\":" + json + "},\"index\":0");
        // The stream is a temporary and closes with the statement, so the edited text is complete
        // before the reader opens it.
        std::ofstream(dir.file("t.gltf"), std::ios::binary) << text;
        return dir.file("t.gltf");
    };
    const std::string path = withTransform("{\"offset\":[0,1],\"rotation\":1.5707963267948966,\"scale\":[0.5,0.5]}");
    // The lambda returns a string and so cannot itself use ASSERT. A failed replacement in
    // replaceOnce is noticed here, before a file without the transform is read.
    if (HasFatalFailure()) return;
    const ImportCharacter c = readOrFail(path);
    ASSERT_EQ(c.vertices.size(), 4u);
    // Scale, then turn, then offset. Corner (0, 1) becomes (0, 0.5), is turned to (0.5, 0) and
    // moved to (0.5, 1).
    const std::array<std::array<double, 2>, 4> expected = {{{0, 1}, {0, 0.5}, {0.5, 1}, {0.5, 0.5}}};
    for (size_t v = 0; v < 4; ++v) {
        EXPECT_NEAR(c.vertices[v].texCoord[0], expected[v][0], 1e-12) << v;
        EXPECT_NEAR(c.vertices[v].texCoord[1], expected[v][1], 1e-12) << v;
    }
    EXPECT_TRUE(contains(c.notes, "KHR_texture_transform"));
    // A transform that was applied in full is a note and not a warning.
    EXPECT_FALSE(contains(c.warnings, "texture transform"));

    // One number where two are needed, text where a number is needed, and a null inside a pair.
    // The reader must refuse the file and say that the texture transform is the trouble.
    for (const char* bad : {"{\"offset\":[0]}", "{\"rotation\":\"left\"}", "{\"scale\":[1,null]}"}) {
        SCOPED_TRACE(bad);
        const std::string spoiled = withTransform(bad);
        if (HasFatalFailure()) return;
        ImportCharacter refused;
        std::string reason;
        EXPECT_FALSE(readGltfCharacter(spoiled, ImportReadOptions{}, refused, reason));
        EXPECT_NE(reason.find("texture transform"), std::string::npos) << reason;
    }
}

}  // namespace
