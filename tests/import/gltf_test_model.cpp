/*
 * Builds small glTF models in memory, changes them, writes them out and reads them back for tests.
 * Data flows one way: raw arrays are appended to buffer 0, a buffer view marks their range, an
 * accessor gives them a type, and primitives, skins and samplers refer to that accessor by index.
 * tinyRig lays down the base model, and morphRig and the small editing helpers build on it, so
 * they rely on its accessor order and its single mesh, primitive and animation. Indices come from
 * the vectors' sizes, so entries are only ever appended.
 */
#include "import/gltf_test_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "import/gltf_reader.h"

namespace gltf_test {

namespace {

// The zero padding makes the next view start on a multiple of 4, enough for the floats and 32-bit
// indices stored here: 2 bytes of data grow a buffer from 8 to 12.
void appendBytes(std::vector<unsigned char>& buffer, const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    buffer.insert(buffer.end(), p, p + size);
    while (buffer.size() % 4) buffer.push_back(0);
}

// A buffer view holding `size` bytes of data.
int addView(tinygltf::Model& m, const void* data, size_t size) {
    tinygltf::BufferView view;
    view.buffer = 0;
    // Taken before the bytes are appended, while the buffer's end is still where they will start.
    // byteLength leaves the padding out. Buffer 0 must already exist.
    view.byteOffset = m.buffers[0].data.size();
    view.byteLength = size;
    appendBytes(m.buffers[0].data, data, size);
    m.bufferViews.push_back(view);
    return static_cast<int>(m.bufferViews.size() - 1);
}

// Images are written with the uri the test gave them, untouched.
bool writeUriAsGiven(const std::string*, const std::string*, const tinygltf::Image* image, bool, std::string* uri,
                     void*) {
    *uri = image->uri;
    return true;
}

// Makes accessor `a` sparse: its elements at `indices` (of indexType) are
// replaced by `values`, one element each.
void makeSparse(tinygltf::Model& m, int a, const void* indices, size_t indexBytes, int indexType, const float* values,
                size_t valueBytes, int count) {
    // This reference outlives the addView calls below because they grow only the buffer and its
    // views, never the accessors. The accessor keeps its own component type, type and count, so
    // the values must be in that same format.
    tinygltf::Accessor& accessor = m.accessors[static_cast<size_t>(a)];
    accessor.sparse.isSparse = true;
    accessor.sparse.count = count;
    accessor.sparse.indices.componentType = indexType;
    accessor.sparse.indices.byteOffset = 0;
    accessor.sparse.values.byteOffset = 0;
    accessor.sparse.indices.bufferView = addView(m, indices, indexBytes);
    accessor.sparse.values.bufferView = addView(m, values, valueBytes);
}

}  // namespace

std::string sample(const std::string& name) {
    return std::string(DRAVIK_TEST_DATA_DIR) + "/gltf/" + name + "/" + name + (name == "SimpleSkin" ? ".gltf" : ".glb");
}

ImportCharacter readOrFail(const std::string& path) {
    ImportCharacter c;
    std::string reason;
    // EXPECT rather than ASSERT, since a fatal assertion cannot return from a function with a
    // result. After a failure the caller still goes on with whatever the reader left in the
    // character.
    EXPECT_TRUE(readGltfCharacter(path, ImportReadOptions{}, c, reason)) << path << ": " << reason;
    return c;
}

tinygltf::Model loadModel(const std::string& path) {
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string err, warn;
    // The size check keeps the subtraction from wrapping round on a short path. The comparison is
    // case-sensitive, so any ending but .glb is loaded as text.
    const bool binary = path.size() > 4 && path.substr(path.size() - 4) == ".glb";
    const bool ok = binary ? loader.LoadBinaryFromFile(&model, &err, &warn, path)
                           : loader.LoadASCIIFromFile(&model, &err, &warn, path);
    EXPECT_TRUE(ok) << err;
    return model;
}

bool contains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// Each call adds one view and one accessor, which is what keeps the two indices equal in the tiny
// rig. The count is not compared with the size, and the accessor's own byteOffset stays 0.
int addAccessor(tinygltf::Model& m, const void* data, size_t size, int componentType, int type, size_t count) {
    tinygltf::Accessor a;
    a.bufferView = addView(m, data, size);
    a.componentType = componentType;
    a.type = type;
    a.count = count;
    m.accessors.push_back(a);
    return static_cast<int>(m.accessors.size() - 1);
}

tinygltf::Model tinyRig() {
    tinygltf::Model m;
    m.asset.version = "2.0";
    m.buffers.resize(1);
    // Corners of a unit square; the order of the addAccessor calls from here on must follow the
    // TinyRigAccessor enum.
    const float positions[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const uint16_t indices[3] = {0, 1, 2};
    // These are positions in the skin's joint list, not node numbers: 1 means node 2. Vertex 0 is
    // shared half and half between both joints, and the others follow node 2 alone.
    const uint8_t joints[16] = {0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const float weights[16] = {0.5f, 0.5f, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    float ibm[32] = {};
    for (int k = 0; k < 2; ++k)
        for (int d = 0; d < 4; ++d) ibm[16 * k + 5 * d] = 1;
    // Element 13 is the y translation in column-major order. The -1 cancels node 2's translation
    // of 1, so the skin leaves the vertices in place at rest.
    ibm[16 + 13] = -1;  // joint 2 sits one up
    const float times[2] = {0, 1};
    // Quaternions as x, y, z, w: no turn at time 0, then a quarter turn about z at time 1.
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
    // Node 2 is left out because it is reached as node 1's child.
    scene.nodes = {0, 1};
    m.scenes.push_back(scene);
    m.defaultScene = 0;
    return m;
}

std::string writeModel(const tinygltf::Model& m, const std::string& path) {
    tinygltf::TinyGLTF writer;
    writer.SetImageWriter(&writeUriAsGiven, nullptr);
    // Buffers are embedded and the JSON is written without pretty printing, so tests can search
    // the text for pieces such as "byteOffset":12344 with no space after the colon.
    EXPECT_TRUE(writer.WriteGltfSceneToFile(&m, path, true, true, false, false));
    return path;
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    // A failed ASSERT leaves only this function: the text stays unchanged and the caller runs on.
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

float bitsToFloat(uint32_t bits) {
    float f;
    // Copying the bytes keeps the exact pattern, so a test can make infinities and NaNs:
    // 0x7F800000 becomes infinity.
    std::memcpy(&f, &bits, 4);
    return f;
}

void setFloat(tinygltf::Model& m, int accessor, size_t number, float value) {
    const tinygltf::Accessor& a = m.accessors[static_cast<size_t>(accessor)];
    const tinygltf::BufferView& v = m.bufferViews[static_cast<size_t>(a.bufferView)];
    // The number counts single floats, not elements: 7 in the positions is vertex 2's y (2 * 3 +
    // 1). Nothing is bounds-checked, and the accessor must have a buffer view.
    std::memcpy(m.buffers[0].data.data() + v.byteOffset + a.byteOffset + 4 * number, &value, 4);
}

tinygltf::Model morphRig(bool sparse) {
    tinygltf::Model m = tinyRig();
    const int positions = kRigPositions, rotations = kRigRotations;
    tinygltf::Primitive& p = m.meshes[0].primitives[0];
    const float deltas[12] = {0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.25f, 0, 0};
    const float weightKeys[2] = {0, 1};
    int target;
    if (sparse) {
        // With no buffer view, the accessor's base values are all zero, so only vertices 1 and 3
        // need replacing to match the dense deltas.
        tinygltf::Accessor zeros;
        zeros.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        zeros.type = TINYGLTF_TYPE_VEC3;
        zeros.count = 4;
        m.accessors.push_back(zeros);
        target = static_cast<int>(m.accessors.size() - 1);
        const uint8_t moved[2] = {1, 3};
        const float movedDeltas[6] = {0, 0.5f, 0, 0.25f, 0, 0};
        makeSparse(m, target, moved, sizeof moved, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, movedDeltas,
                   sizeof movedDeltas, 2);

        const float keys[8] = {0, 0, 0, 1, 0, 0, 0.7071068f, 0.7071068f};
        const uint32_t every[2] = {0, 1};
        // Without its view the accessor no longer refers to the stored keys, so the rotations come
        // from the sparse values alone.
        m.accessors[rotations].bufferView = -1;
        makeSparse(m, rotations, every, sizeof every, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, keys, sizeof keys, 2);

        // A reader that skipped the sparse part would see vertex 2 at the origin instead of at (0,
        // 1, 0).
        setFloat(m, positions, 7, 0.0f);  // vertex 2 stored wrong, then mended
        const uint16_t mended[1] = {2};
        const float vertex[3] = {0, 1, 0};
        makeSparse(m, positions, mended, sizeof mended, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, vertex, sizeof vertex,
                   1);
    } else {
        target = addAccessor(m, deltas, sizeof deltas, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 4);
    }
    p.targets.push_back({{"POSITION", target}});
    // A resting weight of 0 leaves the rest shape the same as the tiny rig's.
    m.meshes[0].weights = {0};
    tinygltf::AnimationSampler s;
    s.input = m.animations[0].samplers[0].input;
    s.output = addAccessor(m, weightKeys, sizeof weightKeys, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, 2);
    s.interpolation = "LINEAR";
    m.animations[0].samplers.push_back(s);
    tinygltf::AnimationChannel ch;
    // Sampler 0 is the tiny rig's rotation, so the one just pushed is 1. It shares that sampler's
    // key times.
    ch.sampler = 1;
    ch.target_node = 0;
    ch.target_path = "weights";
    m.animations[0].channels.push_back(ch);
    return m;
}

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
    // The primitive holds one material, so a second call points it at the newer image while the
    // earlier entries stay in the model.
    m.meshes[0].primitives[0].material = static_cast<int>(m.materials.size() - 1);
    return texture.source;
}

std::string base64(const std::vector<unsigned char>& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes fill 24 bits, cut into four 6-bit digits. Missing bytes count as zero and
        // their digits become '=': the single byte 77 gives 19, 16 and two pads, "TQ==".
        uint32_t n = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= bytes[i + 2];
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

std::vector<unsigned char> pngHeader(uint32_t width, uint32_t height) {
    std::vector<unsigned char> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // Big-endian, highest byte first: a width of 300 becomes 0, 0, 1, 44.
    for (uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
    for (unsigned char c : {8, 6, 0, 0, 0, 0, 0, 0, 0}) b.push_back(c);
    return b;
}

int addCornerTexCoords(tinygltf::Model& m) {
    // The coordinates equal each vertex's x and y in the tiny rig, including the fourth vertex
    // that no triangle uses.
    const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    const int accessor = addAccessor(m, uv, sizeof uv, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 4);
    m.meshes[0].primitives[0].attributes["TEXCOORD_0"] = accessor;
    return accessor;
}

}  // namespace gltf_test
