// Imported glTF samples against the glTF definition itself: the test reads
// each file with tinygltf and evaluates it here (node transforms, every
// channel interpolated as the format defines it, joint matrices times
// inverse bind matrices, weighted sums), independently of the importer's
// front end and conversion; the folder dravik-import wrote is read back with
// the real runtime. They must agree within 1e-4 of the character's height at
// every sampled time of every clip.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "animation/animation.h"
#include "import/import_run.h"
#include "import/imported_folder.h"
#include "support/temp_dir.h"

namespace {

using Mat = std::array<double, 16>;
using V3 = std::array<double, 3>;

Mat identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

Mat mul(const Mat& a, const Mat& b) {
    Mat r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r[4 * i + j] += a[4 * i + k] * b[4 * k + j];
    return r;
}

V3 applyPoint(const Mat& m, const V3& p) {
    return {m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3], m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7],
            m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11]};
}

// glTF stores matrices column by column; ours are row by row.
Mat fromColumns(const double* c) {
    Mat m;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) m[4 * row + col] = c[4 * col + row];
    return m;
}

// T · R · S, the quaternion (x, y, z, w as glTF stores it) made unit.
Mat trs(const std::vector<double>& t, std::vector<double> q, const std::vector<double>& s) {
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& c : q) c /= n;
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                         2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                         2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
    Mat m = identity();
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) m[4 * row + col] = r[3 * row + col] * s[col];
        m[4 * row + 3] = t[row];
    }
    return m;
}

// Every number of an accessor, normalised integers mapped to [0, 1] or [-1, 1].
std::vector<double> readAccessor(const tinygltf::Model& model, int index, int& components) {
    const tinygltf::Accessor& a = model.accessors[static_cast<size_t>(index)];
    const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(a.bufferView)];
    const tinygltf::Buffer& buffer = model.buffers[static_cast<size_t>(view.buffer)];
    components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type));
    const int size = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType));
    const size_t stride = view.byteStride ? view.byteStride : static_cast<size_t>(size * components);
    std::vector<double> out;
    for (size_t i = 0; i < a.count; ++i)
        for (int c = 0; c < components; ++c) {
            const unsigned char* p =
                buffer.data.data() + view.byteOffset + a.byteOffset + i * stride + static_cast<size_t>(c * size);
            double v = 0;
            switch (a.componentType) {
                case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                    float f;
                    std::memcpy(&f, p, 4);
                    v = f;
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                    v = *p;
                    if (a.normalized) v /= 255.0;
                    break;
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                    uint16_t u;
                    std::memcpy(&u, p, 2);
                    v = u;
                    if (a.normalized) v /= 65535.0;
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                    uint32_t u;
                    std::memcpy(&u, p, 4);
                    v = u;
                    break;
                }
                default: ADD_FAILURE() << "component type " << a.componentType;
            }
            out.push_back(v);
        }
    return out;
}

// One animation channel sampled as glTF defines it.
std::vector<double> sampleChannel(const tinygltf::Model& model, const tinygltf::Animation& anim,
                                  const tinygltf::AnimationChannel& ch, double t) {
    const tinygltf::AnimationSampler& s = anim.samplers[static_cast<size_t>(ch.sampler)];
    int one = 0, n = 0;
    const std::vector<double> times = readAccessor(model, s.input, one);
    const std::vector<double> values = readAccessor(model, s.output, n);
    const bool cubic = s.interpolation == "CUBICSPLINE";
    if (ch.target_path == "weights") n = static_cast<int>(values.size() / times.size() / (cubic ? 3 : 1));
    auto value = [&](size_t k, int part) {  // part: 0 in-tangent, 1 value, 2 out-tangent
        const size_t base =
            cubic ? (3 * k + static_cast<size_t>(part)) * static_cast<size_t>(n) : k * static_cast<size_t>(n);
        return std::vector<double>(values.begin() + static_cast<long>(base),
                                   values.begin() + static_cast<long>(base) + n);
    };
    const bool rotation = ch.target_path == "rotation";
    auto unit = [&](std::vector<double> v) {
        if (rotation) {
            const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
            for (double& c : v) c /= len;
        }
        return v;
    };
    if (t <= times.front()) return unit(value(0, 1));
    if (t >= times.back()) return unit(value(times.size() - 1, 1));
    size_t k = 0;
    while (times[k + 1] <= t) ++k;
    const double dt = times[k + 1] - times[k], u = (t - times[k]) / dt;
    if (s.interpolation == "STEP") return unit(value(k, 1));
    std::vector<double> a = value(k, 1), b = value(k + 1, 1), r(static_cast<size_t>(n));
    if (cubic) {
        const std::vector<double> ma = value(k, 2), mb = value(k + 1, 0);
        const double u2 = u * u, u3 = u2 * u;
        for (size_t i = 0; i < r.size(); ++i)
            r[i] = (2 * u3 - 3 * u2 + 1) * a[i] + (u3 - 2 * u2 + u) * dt * ma[i] + (-2 * u3 + 3 * u2) * b[i] +
                   (u3 - u2) * dt * mb[i];
        return unit(r);
    }
    if (rotation) {
        a = unit(a);
        b = unit(b);
        double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
        if (dot < 0) {
            dot = -dot;
            for (double& c : b) c = -c;
        }
        const double angle = std::acos(std::min(1.0, dot));
        const double wa = angle < 1e-9 ? 1 - u : std::sin((1 - u) * angle) / std::sin(angle);
        const double wb = angle < 1e-9 ? u : std::sin(u * angle) / std::sin(angle);
        for (size_t i = 0; i < 4; ++i) r[i] = wa * a[i] + wb * b[i];
        return unit(r);
    }
    for (size_t i = 0; i < r.size(); ++i) r[i] = a[i] + (b[i] - a[i]) * u;
    return r;
}

// The skinned vertices of every skinned mesh node of the default scene, in
// node order, primitive order and vertex order, at time t of animation
// `animation` (-1: the rest pose).
std::vector<V3> evaluate(const tinygltf::Model& model, int animation, double t) {
    std::vector<Mat> local(model.nodes.size());
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const tinygltf::Node& node = model.nodes[i];
        if (node.matrix.size() == 16) {
            local[i] = fromColumns(node.matrix.data());
            continue;
        }
        std::vector<double> tr = node.translation.empty() ? std::vector<double>{0, 0, 0} : node.translation;
        std::vector<double> ro = node.rotation.empty() ? std::vector<double>{0, 0, 0, 1} : node.rotation;
        std::vector<double> sc = node.scale.empty() ? std::vector<double>{1, 1, 1} : node.scale;
        if (animation >= 0) {
            const tinygltf::Animation& anim = model.animations[static_cast<size_t>(animation)];
            for (const tinygltf::AnimationChannel& ch : anim.channels) {
                if (ch.target_node != static_cast<int>(i)) continue;
                if (ch.target_path == "translation") tr = sampleChannel(model, anim, ch, t);
                if (ch.target_path == "rotation") ro = sampleChannel(model, anim, ch, t);
                if (ch.target_path == "scale") sc = sampleChannel(model, anim, ch, t);
            }
        }
        local[i] = trs(tr, ro, sc);
    }
    std::vector<Mat> world(model.nodes.size(), identity());
    std::vector<int> order;
    const int scene = model.defaultScene >= 0 ? model.defaultScene : 0;
    std::vector<std::pair<int, Mat>> stack;
    for (int root : model.scenes[static_cast<size_t>(scene)].nodes) stack.push_back({root, identity()});
    while (!stack.empty()) {
        auto [n, parent] = stack.back();
        stack.pop_back();
        world[static_cast<size_t>(n)] = mul(parent, local[static_cast<size_t>(n)]);
        order.push_back(n);
        for (int child : model.nodes[static_cast<size_t>(n)].children)
            stack.push_back({child, world[static_cast<size_t>(n)]});
    }
    std::sort(order.begin(), order.end());
    std::vector<V3> out;
    for (int n : order) {
        const tinygltf::Node& node = model.nodes[static_cast<size_t>(n)];
        if (node.mesh < 0) continue;
        // The morph weights of the node: its weights channel, else its own
        // weights, else its mesh's; a primitive's positions are the base
        // plus the weighted target deltas, before the node or the skin.
        const tinygltf::Mesh& mesh = model.meshes[static_cast<size_t>(node.mesh)];
        std::vector<double> morphWeights = !node.weights.empty() ? node.weights : mesh.weights;
        if (animation >= 0) {
            const tinygltf::Animation& anim = model.animations[static_cast<size_t>(animation)];
            for (const tinygltf::AnimationChannel& ch : anim.channels)
                if (ch.target_node == n && ch.target_path == "weights") morphWeights = sampleChannel(model, anim, ch, t);
        }
        auto morphedPositions = [&](const tinygltf::Primitive& prim) {
            int c3 = 0;
            std::vector<double> pos = readAccessor(model, prim.attributes.at("POSITION"), c3);
            for (size_t k = 0; k < prim.targets.size() && k < morphWeights.size(); ++k) {
                const auto delta = prim.targets[k].find("POSITION");
                if (delta == prim.targets[k].end()) continue;
                const std::vector<double> d = readAccessor(model, delta->second, c3);
                for (size_t i = 0; i < pos.size(); ++i) pos[i] += morphWeights[k] * d[i];
            }
            return pos;
        };
        if (node.skin < 0) {
            // A mesh without a skin moves with its node.
            for (const tinygltf::Primitive& prim : model.meshes[static_cast<size_t>(node.mesh)].primitives) {
                const std::vector<double> pos = morphedPositions(prim);
                for (size_t v = 0; v < pos.size() / 3; ++v)
                    out.push_back(
                        applyPoint(world[static_cast<size_t>(n)], {pos[3 * v], pos[3 * v + 1], pos[3 * v + 2]}));
            }
            continue;
        }
        const tinygltf::Skin& skin = model.skins[static_cast<size_t>(node.skin)];
        int c16 = 0;
        const std::vector<double> ibm = readAccessor(model, skin.inverseBindMatrices, c16);
        std::vector<Mat> jointMatrix;
        for (size_t j = 0; j < skin.joints.size(); ++j)
            jointMatrix.push_back(mul(world[static_cast<size_t>(skin.joints[j])], fromColumns(&ibm[16 * j])));
        for (const tinygltf::Primitive& prim : model.meshes[static_cast<size_t>(node.mesh)].primitives) {
            int c3 = 0, c4 = 0, w4 = 0;
            (void)c3;
            const std::vector<double> pos = morphedPositions(prim);
            const std::vector<double> joints = readAccessor(model, prim.attributes.at("JOINTS_0"), c4);
            const std::vector<double> weights = readAccessor(model, prim.attributes.at("WEIGHTS_0"), w4);
            // Without normals the skin is flat-shaded: one vertex per
            // triangle corner, in index order (as the importer lays it out).
            std::vector<size_t> vertexOrder;
            if (prim.attributes.count("NORMAL")) {
                for (size_t v = 0; v < pos.size() / 3; ++v) vertexOrder.push_back(v);
            } else if (prim.indices >= 0) {
                int c1 = 0;
                for (double i : readAccessor(model, prim.indices, c1)) vertexOrder.push_back(static_cast<size_t>(i));
            } else {
                for (size_t v = 0; v < pos.size() / 3; ++v) vertexOrder.push_back(v);
            }
            for (size_t v : vertexOrder) {
                const V3 p{pos[3 * v], pos[3 * v + 1], pos[3 * v + 2]};
                V3 sum{0, 0, 0};
                double total = 0;
                for (int k = 0; k < 4; ++k) total += weights[4 * v + static_cast<size_t>(k)];
                for (int k = 0; k < 4; ++k) {
                    const double w = weights[4 * v + static_cast<size_t>(k)] / total;
                    if (w == 0) continue;
                    const V3 q =
                        applyPoint(jointMatrix[static_cast<size_t>(joints[4 * v + static_cast<size_t>(k)])], p);
                    for (int i = 0; i < 3; ++i) sum[static_cast<size_t>(i)] += w * q[static_cast<size_t>(i)];
                }
                out.push_back(sum);
            }
        }
    }
    return out;
}

double animationEnd(const tinygltf::Model& model, const tinygltf::Animation& anim) {
    double end = 0;
    for (const tinygltf::AnimationSampler& s : anim.samplers) {
        int one = 0;
        const std::vector<double> times = readAccessor(model, s.input, one);
        end = std::max(end, times.back());
    }
    return end;
}

std::string dataDir() { return DRAVIK_TEST_DATA_DIR; }

bool loadModel(const std::string& input, tinygltf::Model& model) {
    tinygltf::TinyGLTF loader;
    std::string err, warn;
    const bool binary = input.substr(input.size() - 4) == ".glb";
    const bool read = binary ? loader.LoadBinaryFromFile(&model, &err, &warn, input)
                             : loader.LoadASCIIFromFile(&model, &err, &warn, input);
    EXPECT_TRUE(read) << input << ": " << err;
    return read;
}

// Imports the file and compares every clip, at ten times from before the
// first key to after the last, with the glTF definition: within 1e-4 of the
// height, everything the file animates.
void expectPlaysAsDefined(const std::string& input, const tinygltf::Model& model, ImportedFolder& folder,
                          const std::string& out) {
    ASSERT_TRUE(importAndLoad(input, out, folder));
    const double height = 1.8;
    ASSERT_EQ(folder.clipNames().size(), std::max<size_t>(1, model.animations.size()));
    for (size_t a = 0; a < model.animations.size(); ++a) {
        const std::string& clip = folder.clipNames()[a];
        const double end = animationEnd(model, model.animations[a]);
        double worst = 0;
        for (double f : {-0.1, 0.0, 0.13, 0.31, 0.5, 0.52, 0.77, 0.9, 1.0, 1.2}) {
            const double t = f * end;
            const std::vector<V3> expected = evaluate(model, static_cast<int>(a), t);
            ImportedFolder::Frame frame;
            std::string error;
            ASSERT_TRUE(folder.sample(clip, std::max(0.0, t), frame, error)) << error;
            ASSERT_EQ(frame.skin.size(), expected.size());
            for (size_t v = 0; v < expected.size(); ++v)
                worst = std::max(worst, distance(frame.skin[v], folder.toOurs(expected[v])));
        }
        EXPECT_LT(worst, 1e-4 * height) << input << " clip " << clip;
    }
}

class GltfFidelity : public ::testing::TestWithParam<const char*> {};

TEST_P(GltfFidelity, TheRuntimeSkinEqualsTheGltfDefinitionAtEveryTime) {
    const std::string input = dataDir() + "/" + GetParam();
    tinygltf::Model model;
    ASSERT_TRUE(loadModel(input, model));
    TempDir temp;
    ImportedFolder folder;
    expectPlaysAsDefined(input, model, folder, temp.file("out"));
}

INSTANTIATE_TEST_SUITE_P(
    Samples, GltfFidelity,
    ::testing::Values("gltf/CesiumMan/CesiumMan.glb", "gltf/RiggedSimple/RiggedSimple.glb",
                      "gltf/RiggedFigure/RiggedFigure.glb", "gltf/SimpleSkin/SimpleSkin.gltf",
                      "gltf/InterpolationTest/InterpolationTest.glb", "gltf/BoxAnimated/BoxAnimated.glb",
                      "gltf/AnimatedTriangle/AnimatedTriangle.gltf", "gltf/SimpleMorph/SimpleMorph.gltf",
                      "gltf/AnimatedMorphCube/AnimatedMorphCube.glb",
                      "gltf-generator/Animation_Node/Animation_Node_00.gltf",
                      "gltf-generator/Animation_Node/Animation_Node_01.gltf",
                      "gltf-generator/Animation_Node/Animation_Node_02.gltf",
                      "gltf-generator/Animation_Node/Animation_Node_03.gltf",
                      "gltf-generator/Animation_Node/Animation_Node_04.gltf",
                      "gltf-generator/Animation_Node/Animation_Node_05.gltf",
                      "gltf-generator/Animation_SamplerType/Animation_SamplerType_00.gltf",
                      "gltf-generator/Animation_Skin/Animation_Skin_00.gltf",
                      "gltf-generator/Animation_Skin/Animation_Skin_01.gltf",
                      "gltf-generator/Animation_Skin/Animation_Skin_02.gltf",
                      "gltf-generator/Animation_Skin/Animation_Skin_03.gltf",
                      "gltf-generator/Animation_Skin/Animation_Skin_04.gltf",
                      "gltf-generator/Animation_Skin/Animation_Skin_05.gltf",
                      "gltf-generator/Animation_SkinType/Animation_SkinType_00.gltf",
                      "gltf-generator/Animation_SkinType/Animation_SkinType_01.gltf"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        std::string name = info.param;
        name = name.substr(name.rfind('/') + 1);
        return name.substr(0, name.find('.'));
    });

// The walking man's file keys translation and scale on every joint and
// keeps them at rest: its walk still plays as rotations alone, so it costs
// what a rotation clip costs, and still within 1e-4 of the height above.
TEST(GltfStillChannels, ChannelsKeptAtRestWriteNoTracks) {
    TempDir temp;
    ImportedFolder folder;
    ASSERT_TRUE(importAndLoad(dataDir() + "/gltf/CesiumMan/CesiumMan.glb", temp.file("out"), folder));
    ASSERT_EQ(folder.clipNames().size(), 1u);
    Animation walk;
    ASSERT_TRUE(walk.loadFromFile(folder.clipFile(folder.clipNames()[0])));
    EXPECT_TRUE(walk.translationTracks.empty()) << walk.translationTracks.size() << " translation tracks";
    EXPECT_TRUE(walk.scaleTracks.empty()) << walk.scaleTracks.size() << " scale tracks";
}

// A game rig: a "root" joint under the hips that carries the character over
// the floor and turns it, a "pelvis" that bobs, two legs that swing; every
// channel keyed at the same five times.
struct RootRig {
    tinygltf::Model model;
    static constexpr size_t kKeys = 5;

    RootRig() {
        model.asset.version = "2.0";
        model.buffers.emplace_back();
        const double times[kKeys] = {0, 0.5, 1, 1.5, 2};
        auto yaw = [](double a) { return std::vector<float>{0, static_cast<float>(std::sin(a / 2)), 0,
                                                           static_cast<float>(std::cos(a / 2))}; };
        auto pitch = [](double a) { return std::vector<float>{static_cast<float>(std::sin(a / 2)), 0, 0,
                                                             static_cast<float>(std::cos(a / 2))}; };
        const int input = accessor(std::vector<float>(std::begin(times), std::end(times)), TINYGLTF_TYPE_SCALAR);
        std::vector<float> rootT, rootR, pelvisT, legL, legR;
        for (size_t k = 0; k < kKeys; ++k) {
            const double t = times[k];
            for (float v : {static_cast<float>(0.05 * std::sin(3.1 * t)), 0.0f, static_cast<float>(0.8 * t)})
                rootT.push_back(v);
            for (float v : yaw(0.2 * t)) rootR.push_back(v);
            for (float v : {0.0f, static_cast<float>(1.0 - 0.05 * (k % 2)), 0.0f}) pelvisT.push_back(v);
            for (float v : pitch(k % 2 ? 0.4 : -0.4)) legL.push_back(v);
            for (float v : pitch(k % 2 ? -0.4 : 0.4)) legR.push_back(v);
        }
        // Joints: 0 root, 1 pelvis, 2 leg_L, 3 foot_L, 4 leg_R, 5 foot_R, 6 spine.
        const char* names[] = {"root", "pelvis", "leg_L", "foot_L", "leg_R", "foot_R", "spine"};
        const int parents[] = {-1, 0, 1, 2, 1, 4, 1};
        const double offsets[][3] = {{0, 0, 0},   {0, 1, 0},     {0.15, 0, 0},  {0, -0.9, 0},
                                     {-0.15, 0, 0}, {0, -0.9, 0}, {0, 0.5, 0}};
        std::vector<std::array<double, 3>> world;
        for (size_t j = 0; j < 7; ++j) {
            tinygltf::Node node;
            node.name = names[j];
            node.translation = {offsets[j][0], offsets[j][1], offsets[j][2]};
            model.nodes.push_back(node);
            std::array<double, 3> w{offsets[j][0], offsets[j][1], offsets[j][2]};
            if (parents[j] >= 0)
                for (int i = 0; i < 3; ++i) w[static_cast<size_t>(i)] += world[static_cast<size_t>(parents[j])][static_cast<size_t>(i)];
            world.push_back(w);
            if (parents[j] >= 0) model.nodes[static_cast<size_t>(parents[j])].children.push_back(static_cast<int>(j));
        }
        // Each joint carries a small triangle, its third corner shared with the parent.
        std::vector<float> positions, normals, weights;
        std::vector<uint16_t> joints;
        for (size_t j = 0; j < 7; ++j) {
            const auto& p = world[j];
            const double corners[3][3] = {{0.06, -0.1, 0}, {-0.06, -0.1, 0}, {0, 0, 0.06}};
            for (int c = 0; c < 3; ++c) {
                for (int i = 0; i < 3; ++i) positions.push_back(static_cast<float>(p[static_cast<size_t>(i)] + corners[c][i]));
                for (float n : {0.0f, 0.0f, 1.0f}) normals.push_back(n);
                const int parent = parents[j] < 0 ? static_cast<int>(j) : parents[j];
                const bool shared = c == 2 && parent != static_cast<int>(j);
                for (int i : {static_cast<int>(j), parent, 0, 0}) joints.push_back(static_cast<uint16_t>(i));
                for (float w : {shared ? 0.6f : 1.0f, shared ? 0.4f : 0.0f, 0.0f, 0.0f}) weights.push_back(w);
            }
        }
        std::vector<float> inverseBinds;
        for (const auto& p : world)
            for (float v : {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
                            static_cast<float>(-p[0]), static_cast<float>(-p[1]), static_cast<float>(-p[2]), 1.0f})
                inverseBinds.push_back(v);
        tinygltf::Primitive prim;
        prim.mode = TINYGLTF_MODE_TRIANGLES;
        prim.attributes["POSITION"] = accessor(positions, TINYGLTF_TYPE_VEC3, true);
        prim.attributes["NORMAL"] = accessor(normals, TINYGLTF_TYPE_VEC3);
        prim.attributes["WEIGHTS_0"] = accessor(weights, TINYGLTF_TYPE_VEC4);
        prim.attributes["JOINTS_0"] = jointAccessor(joints);
        tinygltf::Mesh mesh;
        mesh.primitives.push_back(prim);
        model.meshes.push_back(mesh);
        tinygltf::Skin skin;
        skin.joints = {0, 1, 2, 3, 4, 5, 6};
        skin.inverseBindMatrices = accessor(inverseBinds, TINYGLTF_TYPE_MAT4);
        model.skins.push_back(skin);
        tinygltf::Node meshNode;
        meshNode.mesh = 0;
        meshNode.skin = 0;
        model.nodes.push_back(meshNode);
        tinygltf::Scene scene;
        scene.nodes = {0, 7};
        model.scenes.push_back(scene);
        model.defaultScene = 0;

        tinygltf::Animation walk;
        walk.name = "Walk";
        auto channel = [&](int node, const char* path, const std::vector<float>& values, int type) {
            tinygltf::AnimationSampler sampler;
            sampler.input = input;
            sampler.output = accessor(values, type);
            sampler.interpolation = "LINEAR";
            walk.samplers.push_back(sampler);
            tinygltf::AnimationChannel ch;
            ch.sampler = static_cast<int>(walk.samplers.size() - 1);
            ch.target_node = node;
            ch.target_path = path;
            walk.channels.push_back(ch);
        };
        channel(0, "translation", rootT, TINYGLTF_TYPE_VEC3);
        channel(0, "rotation", rootR, TINYGLTF_TYPE_VEC4);
        channel(1, "translation", pelvisT, TINYGLTF_TYPE_VEC3);
        channel(2, "rotation", legL, TINYGLTF_TYPE_VEC4);
        channel(4, "rotation", legR, TINYGLTF_TYPE_VEC4);
        model.animations.push_back(walk);
    }

    int append(const void* data, size_t bytes) {
        std::vector<unsigned char>& buffer = model.buffers[0].data;
        while (buffer.size() % 4) buffer.push_back(0);
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = buffer.size();
        view.byteLength = bytes;
        const unsigned char* p = static_cast<const unsigned char*>(data);
        buffer.insert(buffer.end(), p, p + bytes);
        model.bufferViews.push_back(view);
        return static_cast<int>(model.bufferViews.size() - 1);
    }
    int accessor(const std::vector<float>& values, int type, bool bounds = false) {
        tinygltf::Accessor a;
        a.bufferView = append(values.data(), values.size() * sizeof(float));
        a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        a.type = type;
        const int n = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(type));
        a.count = values.size() / static_cast<size_t>(n);
        if (bounds || type == TINYGLTF_TYPE_SCALAR) {
            a.minValues.assign(static_cast<size_t>(n), 1e30);
            a.maxValues.assign(static_cast<size_t>(n), -1e30);
            for (size_t i = 0; i < values.size(); ++i) {
                double& lo = a.minValues[i % static_cast<size_t>(n)];
                double& hi = a.maxValues[i % static_cast<size_t>(n)];
                lo = std::min(lo, static_cast<double>(values[i]));
                hi = std::max(hi, static_cast<double>(values[i]));
            }
        }
        model.accessors.push_back(a);
        return static_cast<int>(model.accessors.size() - 1);
    }
    int jointAccessor(const std::vector<uint16_t>& values) {
        tinygltf::Accessor a;
        a.bufferView = append(values.data(), values.size() * sizeof(uint16_t));
        a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
        a.type = TINYGLTF_TYPE_VEC4;
        a.count = values.size() / 4;
        model.accessors.push_back(a);
        return static_cast<int>(model.accessors.size() - 1);
    }
};

TEST(GltfRootRig, AMovingRootAboveThePelvisWalksOverTheFloorOnTheSourcesOwnKeys) {
    TempDir temp;
    RootRig rig;
    const std::string input = temp.file("root_rig.gltf");
    tinygltf::TinyGLTF writer;
    ASSERT_TRUE(writer.WriteGltfSceneToFile(&rig.model, input, false, true, true, false));
    tinygltf::Model model;
    ASSERT_TRUE(loadModel(input, model));
    ImportedFolder folder;
    const std::string out = temp.file("out");
    expectPlaysAsDefined(input, model, folder, out);
    if (HasFailure()) return;

    // Bone 0 carries the root over the floor, as the source moves it.
    std::ifstream report(out + "/import.txt");
    std::stringstream text;
    text << report.rdbuf();
    EXPECT_NE(text.str().find("\nroot motion: root~2 <- 'root' ("), std::string::npos) << text.str();
    double travelled = 0;
    for (double t : {0.0, 0.3, 0.5, 1.1, 1.75, 2.0}) {
        ImportedFolder::Frame frame;
        std::string error;
        ASSERT_TRUE(folder.sample("Walk", t, frame, error)) << error;
        const V3 source = folder.toOurs({0.05 * std::sin(3.1 * t), 0, 0.8 * t});
        // Between keys the source moves linearly; the sine is only at the keys.
        if (t == 0.0 || t == 0.5 || t == 2.0) {
            EXPECT_NEAR(frame.rootMotion[0], source[0], 1e-4 * 1.8) << t;
            EXPECT_NEAR(frame.rootMotion[2], source[2], 1e-4 * 1.8) << t;
        }
        travelled = std::max(travelled, frame.rootMotion[2]);
    }
    EXPECT_NEAR(travelled, 1.6 * folder.scale(), 1e-4 * 1.8);

    // As many key times in every track as the source has keys.
    Animation anim;
    ASSERT_TRUE(anim.loadFromFile(folder.clipFile("Walk")));
    EXPECT_EQ(anim.rootPlanarTrack.keyCount(), RootRig::kKeys);
    for (const KeyTrack<Quaternion>& track : anim.boneTracks) EXPECT_LE(track.keyCount(), RootRig::kKeys);
    for (const BoneVec3Track& track : anim.translationTracks) EXPECT_LE(track.track.keyCount(), RootRig::kKeys);
    EXPECT_TRUE(anim.scaleTracks.empty());
}

}  // namespace
