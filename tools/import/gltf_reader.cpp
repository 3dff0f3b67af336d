#include "import/gltf_reader.h"

#include <stb_image.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "core/byte_range.h"
#include "core/message_text.h"
#include "import/character_pose.h"
#include "import/gltf_compressed.h"
#include "import/source_file.h"

namespace {

// Limits: far beyond any real character, low enough that a lying file cannot
// make the reader allocate without bound.
constexpr size_t kMaxVertices = 10000000;          // over all primitives
constexpr size_t kMaxIndices = 100000000;          // over all primitives
constexpr size_t kMaxKeys = 100000000;             // animation numbers (times and values) over all channels
constexpr size_t kMaxZeroNumbers = 1000000;        // an accessor with no data is all zeros
constexpr size_t kMaxNodes = 1000000;
constexpr size_t kMaxMorphTargets = 1024;        // over all meshes, the SKEL file's limit
constexpr size_t kMaxMorphDeltas = 20000000;     // targets times vertices
constexpr int kMaxJsonDepth = 64;    // tinygltf reads nested extras recursively
constexpr int kMaxImageSide = 8192;  // 256 MiB decoded, from however small a file
constexpr int kMaxInfluenceSets = 16;

// ---------------------------------------------------------------------------
// Files: tinygltf opens the buffers and images a .gltf names through these,
// so each is a regular file of bounded size and no path is expanded by a shell.

bool fileExists(const std::string& path, void*) { return isRegularSourceFile(path); }

std::string expandNothing(const std::string& path, void*) { return path; }

bool readWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void*) {
    FileBytes bytes;
    // Checked before opening: opening a named pipe would wait for a writer.
    if (!isRegularSourceFile(path) || !readFileBytes(path, bytes, kMaxSourceFileBytes)) {
        if (err) *err += "cannot read a file the glTF names\n";
        return false;
    }
    out->assign(bytes.data.get(), bytes.data.get() + bytes.size);
    return true;
}

bool writeNothing(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err += "the reader writes no files\n";
    return false;
}

// Images are kept encoded while tinygltf parses (as_is) and decoded later,
// only those a material uses and only after their bytes were checked: for an
// image in a buffer view tinygltf hands over the view's bytes without
// checking them against the buffer, so those are not touched here at all.
bool keepImageEncoded(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                      const unsigned char* bytes, int size, void*) {
    if (image->bufferView >= 0) return true;
    if (size > 0) image->image.assign(bytes, bytes + size);
    image->as_is = true;
    return true;
}

// Greatest nesting of arrays and objects in JSON text, strings skipped; stops
// counting once past the limit.
int jsonDepth(const char* text, size_t size) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > kMaxJsonDepth) return deepest;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// tinygltf's message, first line only, with the file's path taken out.
std::string tinygltfMessage(std::string text, const std::string& path, const std::string& folder) {
    auto erase = [&](const std::string& what) {
        if (what.empty()) return;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what)) text.erase(at, what.size());
    };
    erase(path);
    erase(folder);
    size_t start = text.find_first_not_of(" \n\r\t");
    if (start == std::string::npos) return "tinygltf gives no reason (a required property missing?)";
    size_t end = text.find_first_of("\n\r", start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
    if (line.size() > 160) line = line.substr(0, 160) + "...";
    return line;
}

bool allFinite(const std::vector<double>& v) {
    for (double d : v)
        if (!std::isfinite(d)) return false;
    return true;
}

std::string quoted(const std::string& name) { return quotedLine(name); }

// ---------------------------------------------------------------------------
// Accessors, read with every offset and count checked against the bytes that
// are there.

struct AccessorData {
    std::vector<double> values;  // count * components numbers
    size_t count = 0;
    int components = 0;
};

int componentCount(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR:
            return 1;
        case TINYGLTF_TYPE_VEC2:
            return 2;
        case TINYGLTF_TYPE_VEC3:
            return 3;
        case TINYGLTF_TYPE_VEC4:
            return 4;
        case TINYGLTF_TYPE_MAT4:
            return 16;
        default:
            return 0;  // MAT2 and MAT3 have column padding; nothing here reads them
    }
}

int componentBytes(int componentType) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return 2;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return 4;
        default:
            return 0;
    }
}

double readComponent(const unsigned char* p, int componentType, bool normalized) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
            int8_t v;
            std::memcpy(&v, p, 1);
            return normalized ? std::max(v / 127.0, -1.0) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
            uint8_t v;
            std::memcpy(&v, p, 1);
            return normalized ? v / 255.0 : v;
        }
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? std::max(v / 32767.0, -1.0) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? v / 65535.0 : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        default: {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

// Where count elements of elementBytes lie in buffer view `viewIndex`,
// byteOffset bytes in: the first one and the step between them. `packed`:
// back to back whatever the view's stride says, as a sparse accessor's
// indices and values are. Every byte is checked to be there.
struct ElementSpan {
    const unsigned char* first = nullptr;
    uint64_t stride = 0;
};

bool locateElements(const tinygltf::Model& model, int viewIndex, uint64_t byteOffset, uint64_t count,
                    uint64_t elementBytes, bool packed, const std::string& name, ElementSpan& out,
                    std::string& reason) {
    if (viewIndex < 0 || static_cast<size_t>(viewIndex) >= model.bufferViews.size()) {
        reason = name + " names buffer view " + std::to_string(viewIndex) + ", which does not exist";
        return false;
    }
    const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(viewIndex)];
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size()) {
        reason = "buffer view " + std::to_string(viewIndex) + " names a buffer that does not exist";
        return false;
    }
    const std::vector<unsigned char>& data = model.buffers[static_cast<size_t>(view.buffer)].data;
    const uint64_t stride = !packed && view.byteStride ? uint64_t(view.byteStride) : elementBytes;
    if (stride < elementBytes) {
        reason = "buffer view " + std::to_string(viewIndex) + " has a stride shorter than " + name + "'s elements";
        return false;
    }
    if (!rangeWithin(view.byteOffset, view.byteLength, data.size())) {
        reason = "buffer view " + std::to_string(viewIndex) + " reaches past the end of its buffer";
        return false;
    }
    if (!stridedWithin(byteOffset, count, stride, elementBytes, view.byteLength)) {
        reason = name + " reaches past the end of its buffer view";
        return false;
    }
    out.first = data.data() + view.byteOffset + byteOffset;  // within the view: checked above
    out.stride = stride;
    return true;
}

// Reads count located elements of `components` numbers into out, which has
// room for count * components; a float that is not finite is refused.
bool readElements(const ElementSpan& span, size_t count, int componentType, int components, bool normalized,
                  const std::string& name, double* out, std::string& reason) {
    const int bytes = componentBytes(componentType);
    const bool isFloat = componentType == TINYGLTF_COMPONENT_TYPE_FLOAT;
    for (size_t e = 0; e < count; ++e) {
        const unsigned char* element = span.first + e * span.stride;
        for (int c = 0; c < components; ++c) {
            const double v = readComponent(element + c * bytes, componentType, normalized);
            if (isFloat && !std::isfinite(v)) {
                reason = name + " holds a number that is not finite";
                return false;
            }
            out[e * static_cast<size_t>(components) + static_cast<size_t>(c)] = v;
        }
    }
    return true;
}

// A sparse accessor's replacements written over its values (its buffer
// view's, or zeros): strictly increasing indices below its count, each with
// one element of the accessor's own type, both packed in their views.
bool applySparse(const tinygltf::Model& model, const tinygltf::Accessor& a, const std::string& name,
                 AccessorData& out, std::string& reason) {
    const auto& sparse = a.sparse;
    if (sparse.count < 1 || static_cast<uint64_t>(sparse.count) > a.count) {
        reason = name + " claims " + std::to_string(sparse.count) + " sparse values for its " +
                 std::to_string(a.count) + " elements";
        return false;
    }
    const int indexType = sparse.indices.componentType;
    if (indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
        reason = name + "'s sparse indices are not unsigned integers";
        return false;
    }
    if (sparse.indices.byteOffset < 0 || sparse.values.byteOffset < 0) {
        reason = name + "'s sparse data has a negative byte offset";
        return false;
    }
    const size_t count = static_cast<size_t>(sparse.count);
    const uint64_t valueBytes = uint64_t(out.components) * uint64_t(componentBytes(a.componentType));
    ElementSpan indexSpan, valueSpan;
    if (!locateElements(model, sparse.indices.bufferView, static_cast<uint64_t>(sparse.indices.byteOffset), count,
                        static_cast<uint64_t>(componentBytes(indexType)), true, name + "'s sparse indices",
                        indexSpan, reason) ||
        !locateElements(model, sparse.values.bufferView, static_cast<uint64_t>(sparse.values.byteOffset), count,
                        valueBytes, true, name + "'s sparse values", valueSpan, reason))
        return false;
    std::vector<double> indices(count), values(count * static_cast<size_t>(out.components));  // bytes checked above
    if (!readElements(indexSpan, count, indexType, 1, false, name + "'s sparse indices", indices.data(), reason) ||
        !readElements(valueSpan, count, a.componentType, out.components, a.normalized, name + "'s sparse values",
                      values.data(), reason))
        return false;
    for (size_t i = 0; i < count; ++i) {
        if (indices[i] >= static_cast<double>(a.count)) {
            reason = name + " has sparse index " + std::to_string(static_cast<uint64_t>(indices[i])) +
                     ", past its " + std::to_string(a.count) + " elements";
            return false;
        }
        if (i > 0 && indices[i] <= indices[i - 1]) {
            reason = name + "'s sparse indices do not increase";
            return false;
        }
    }
    const size_t components = static_cast<size_t>(out.components);
    for (size_t i = 0; i < count; ++i)
        std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(i * components), components,
                    out.values.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(indices[i]) * components));
    return true;
}

// Reads accessor `index` as numbers. `what` names it in a refusal; `types`
// lists the accepted glTF types (TINYGLTF_TYPE_*), `maxCount` bounds it.
bool readAccessor(const tinygltf::Model& model, int index, const std::string& what, std::initializer_list<int> types,
                  size_t maxCount, AccessorData& out, std::string& reason) {
    if (index < 0 || static_cast<size_t>(index) >= model.accessors.size()) {
        reason = what + " names accessor " + std::to_string(index) + ", which does not exist";
        return false;
    }
    const tinygltf::Accessor& a = model.accessors[static_cast<size_t>(index)];
    const std::string name = "accessor " + std::to_string(index) + " (" + what + ")";
    if (std::find(types.begin(), types.end(), a.type) == types.end()) {
        reason = name + " has the wrong type";
        return false;
    }
    const int components = componentCount(a.type);
    const int bytes = componentBytes(a.componentType);
    if (components == 0 || bytes == 0) {
        reason = name + " has an unknown component type";
        return false;
    }
    if (a.count > maxCount) {
        reason = name + " claims " + std::to_string(a.count) + " elements, more than the reader accepts";
        return false;
    }
    out.count = a.count;
    out.components = components;
    if (a.bufferView < 0) {  // glTF: an accessor without a buffer view is all zeros (then its sparse values)
        if (a.count * static_cast<size_t>(components) > kMaxZeroNumbers) {
            reason = name + " claims " + std::to_string(a.count) + " elements without data";
            return false;
        }
        out.values.assign(a.count * static_cast<size_t>(components), 0.0);
    } else {
        ElementSpan span;
        if (!locateElements(model, a.bufferView, a.byteOffset, a.count, uint64_t(components) * uint64_t(bytes), false,
                            name, span, reason))
            return false;
        out.values.resize(a.count * static_cast<size_t>(components));  // the bytes are there: checked above
        if (!readElements(span, a.count, a.componentType, components, a.normalized, name, out.values.data(), reason))
            return false;
    }
    return !a.sparse.isSparse || applySparse(model, a, name, out, reason);
}

// ---------------------------------------------------------------------------
// Node transforms.

// glTF's column-major 16 numbers into our row-major matrix.
ImportMatrix fromColumnMajor(const double* m) {
    ImportMatrix r{};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) r[4 * row + col] = m[4 * col + row];
    return r;
}

std::array<double, 4> quaternionFromRotationMatrix(const double r[3][3]) {
    // Shepperd: take the largest of w, x, y, z first for precision.
    const double trace = r[0][0] + r[1][1] + r[2][2];
    double w, x, y, z;
    if (trace > 0) {
        const double s = 2 * std::sqrt(1 + trace);
        w = s / 4;
        x = (r[2][1] - r[1][2]) / s;
        y = (r[0][2] - r[2][0]) / s;
        z = (r[1][0] - r[0][1]) / s;
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const double s = 2 * std::sqrt(1 + r[0][0] - r[1][1] - r[2][2]);
        w = (r[2][1] - r[1][2]) / s;
        x = s / 4;
        y = (r[0][1] + r[1][0]) / s;
        z = (r[0][2] + r[2][0]) / s;
    } else if (r[1][1] > r[2][2]) {
        const double s = 2 * std::sqrt(1 + r[1][1] - r[0][0] - r[2][2]);
        w = (r[0][2] - r[2][0]) / s;
        x = (r[0][1] + r[1][0]) / s;
        y = s / 4;
        z = (r[1][2] + r[2][1]) / s;
    } else {
        const double s = 2 * std::sqrt(1 + r[2][2] - r[0][0] - r[1][1]);
        w = (r[1][0] - r[0][1]) / s;
        x = (r[0][2] + r[2][0]) / s;
        y = (r[1][2] + r[2][1]) / s;
        z = s / 4;
    }
    return normalizedQuaternion({w, x, y, z});
}

// A node's matrix as T · R · S; false (with reason) for a projective matrix,
// a zero scale or a shear, which T · R · S cannot hold.
bool decomposeMatrix(const ImportMatrix& m, ImportTransform& out, std::string& reason) {
    if (std::fabs(m[12]) > 1e-9 || std::fabs(m[13]) > 1e-9 || std::fabs(m[14]) > 1e-9 || std::fabs(m[15] - 1) > 1e-9) {
        reason = "is not an affine transform";
        return false;
    }
    double columns[3][3];
    for (int c = 0; c < 3; ++c) {
        double length = 0;
        for (int r = 0; r < 3; ++r) length += m[4 * r + c] * m[4 * r + c];
        length = std::sqrt(length);
        if (!(length > 1e-12)) {
            reason = "has a zero scale";
            return false;
        }
        out.scale[c] = length;
        for (int r = 0; r < 3; ++r) columns[c][r] = m[4 * r + c] / length;
    }
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b) {
            double dot = 0;
            for (int r = 0; r < 3; ++r) dot += columns[a][r] * columns[b][r];
            if (std::fabs(dot) > 1e-4) {
                reason = "has a shear";
                return false;
            }
        }
    const double det = columns[0][0] * (columns[1][1] * columns[2][2] - columns[2][1] * columns[1][2]) -
                       columns[1][0] * (columns[0][1] * columns[2][2] - columns[2][1] * columns[0][2]) +
                       columns[2][0] * (columns[0][1] * columns[1][2] - columns[1][1] * columns[0][2]);
    if (det < 0) {  // a mirror: a negative x scale and a proper rotation
        out.scale[0] = -out.scale[0];
        for (int r = 0; r < 3; ++r) columns[0][r] = -columns[0][r];
    }
    double rotation[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rotation[r][c] = columns[c][r];
    out.rotation = quaternionFromRotationMatrix(rotation);
    out.translation = {m[3], m[7], m[11]};
    return true;
}

bool nodeTransform(const tinygltf::Node& node, int index, ImportTransform& out, std::string& reason) {
    const std::string name = "node " + std::to_string(index);
    if (!allFinite(node.matrix) || !allFinite(node.translation) || !allFinite(node.rotation) ||
        !allFinite(node.scale)) {
        reason = name + "'s transform holds a number that is not finite";
        return false;
    }
    out = ImportTransform{};
    if (!node.matrix.empty()) {
        if (node.matrix.size() != 16) {
            reason = name + "'s matrix does not have 16 numbers";
            return false;
        }
        std::string why;
        if (!decomposeMatrix(fromColumnMajor(node.matrix.data()), out, why)) {
            reason = name + "'s matrix " + why;
            return false;
        }
        return true;
    }
    if (!node.translation.empty()) {
        if (node.translation.size() != 3) {
            reason = name + "'s translation does not have 3 numbers";
            return false;
        }
        out.translation = {node.translation[0], node.translation[1], node.translation[2]};
    }
    if (!node.rotation.empty()) {
        if (node.rotation.size() != 4) {
            reason = name + "'s rotation does not have 4 numbers";
            return false;
        }
        out.rotation = {node.rotation[3], node.rotation[0], node.rotation[1], node.rotation[2]};
    }
    if (!node.scale.empty()) {
        if (node.scale.size() != 3) {
            reason = name + "'s scale does not have 3 numbers";
            return false;
        }
        out.scale = {node.scale[0], node.scale[1], node.scale[2]};
    }
    return true;
}

double determinant3(const ImportMatrix& m) {
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

// ---------------------------------------------------------------------------
// The reader proper: the model checked and turned into the neutral character.

class Reader {
public:
    Reader(const tinygltf::Model& model, ImportCharacter& character) : model_(model), out_(character) {}

    bool read(std::string& reason) {
        return checkRequiredExtensions(reason) && readHierarchy(reason) && chooseJoints(reason) && readMeshes(reason) &&
               readAnimations(reason) && reportTheRest();
    }

private:
    const tinygltf::Model& model_;
    ImportCharacter& out_;
    std::string reason_;

    std::vector<int> parentOf_;           // per node, -1 for a root
    std::vector<int> parentsFirst_;       // every node, each after its parent
    std::vector<int> homeJoint_;          // per node: its joint or its nearest joint ancestor's, or 0
    std::vector<ImportTransform> local_;  // per node
    std::vector<ImportMatrix> world_;     // per node, rest pose
    std::vector<char> inScene_;           // per node
    std::vector<int> jointOf_;            // per node: its joint, or -1
    std::vector<int> meshNodes_;          // scene nodes with a mesh, in node order
    std::map<int, int> materialOf_;       // glTF material -> ours
    std::map<int, int> imageOf_;          // glTF image -> ours
    // Per material of ours: its base colour texture's transform
    // (KHR_texture_transform), u' = a·u + b·v + c, v' = d·u + e·v + f.
    std::map<int, std::array<double, 6>> uvTransformOf_;
    size_t verticesRead_ = 0, indicesRead_ = 0;
    // Mesh node -> its first target in out_.morphTargets and its target count.
    std::map<int, std::pair<int, size_t>> morphTargetsOf_;

    bool readHierarchy(std::string& reason) {
        const size_t count = model_.nodes.size();
        if (count > kMaxNodes) {
            reason = "has " + std::to_string(count) + " nodes, more than the reader accepts";
            return false;
        }
        parentOf_.assign(count, -1);
        local_.resize(count);
        for (size_t n = 0; n < count; ++n) {
            if (!nodeTransform(model_.nodes[n], static_cast<int>(n), local_[n], reason)) return false;
            for (int child : model_.nodes[n].children) {
                if (child < 0 || static_cast<size_t>(child) >= count) {
                    reason = "node " + std::to_string(n) + " names child " + std::to_string(child) +
                             ", which does not exist";
                    return false;
                }
                if (parentOf_[static_cast<size_t>(child)] != -1 || child == static_cast<int>(n)) {
                    reason = "node " + std::to_string(child) + " has more than one parent";
                    return false;
                }
                parentOf_[static_cast<size_t>(child)] = static_cast<int>(n);
            }
        }
        // With one parent each, a cycle is a loop with no root: walking up
        // from any node must reach a root within `count` steps.
        std::vector<char> reachesRoot(count, 0);
        for (size_t n = 0; n < count; ++n) {
            std::vector<size_t> walked;
            size_t at = n;
            bool ok = false;
            for (size_t steps = 0; steps <= count; ++steps) {
                if (reachesRoot[at]) {
                    ok = true;
                    break;
                }
                walked.push_back(at);
                if (parentOf_[at] < 0) {
                    ok = true;
                    break;
                }
                at = static_cast<size_t>(parentOf_[at]);
            }
            if (!ok) {
                reason = "the node hierarchy has a cycle through node " + std::to_string(n);
                return false;
            }
            for (size_t w : walked) reachesRoot[w] = 1;
        }
        // Rest world matrices, parents first by walking down from the roots.
        world_.assign(count, kImportIdentity);
        std::vector<int> stack;
        for (size_t n = 0; n < count; ++n)
            if (parentOf_[n] < 0) stack.push_back(static_cast<int>(n));
        while (!stack.empty()) {
            const int n = stack.back();
            stack.pop_back();
            parentsFirst_.push_back(n);
            const ImportMatrix local = transformMatrix(local_[static_cast<size_t>(n)]);
            const int p = parentOf_[static_cast<size_t>(n)];
            world_[static_cast<size_t>(n)] = p < 0 ? local : multiplyMatrices(world_[static_cast<size_t>(p)], local);
            for (int child : model_.nodes[static_cast<size_t>(n)].children) stack.push_back(child);
        }

        // The scene: the default one, else the first; without scenes every root.
        inScene_.assign(count, 0);
        std::vector<int> roots;
        if (model_.scenes.empty()) {
            for (size_t n = 0; n < count; ++n)
                if (parentOf_[n] < 0) roots.push_back(static_cast<int>(n));
            out_.notes.push_back("the file has no scene: every root node is read");
        } else {
            int scene = model_.defaultScene;
            if (scene < 0) scene = 0;
            if (static_cast<size_t>(scene) >= model_.scenes.size()) {
                reason = "the default scene " + std::to_string(scene) + " does not exist";
                return false;
            }
            roots = model_.scenes[static_cast<size_t>(scene)].nodes;
            if (model_.scenes.size() > 1)
                out_.notes.push_back("the file has " + std::to_string(model_.scenes.size()) + " scenes: scene " +
                                     std::to_string(scene) + " is read, the others are not");
        }
        for (int root : roots) {
            if (root < 0 || static_cast<size_t>(root) >= count) {
                reason = "the scene names node " + std::to_string(root) + ", which does not exist";
                return false;
            }
            if (parentOf_[static_cast<size_t>(root)] >= 0 || inScene_[static_cast<size_t>(root)]) {
                reason = "the scene names node " + std::to_string(root) + ", which is not a root node";
                return false;
            }
            stack.push_back(root);
            while (!stack.empty()) {
                const int n = stack.back();
                stack.pop_back();
                inScene_[static_cast<size_t>(n)] = 1;
                for (int child : model_.nodes[static_cast<size_t>(n)].children) stack.push_back(child);
            }
        }
        for (size_t n = 0; n < count; ++n)
            if (inScene_[n] && model_.nodes[n].mesh >= 0) meshNodes_.push_back(static_cast<int>(n));
        if (meshNodes_.empty()) {
            reason = "has no mesh in its scene";
            return false;
        }
        return true;
    }

    bool chooseJoints(std::string& reason) {
        const size_t count = model_.nodes.size();
        std::vector<char> isJoint(count, 0);
        std::set<int> skinsUsed;
        for (int n : meshNodes_) {
            const tinygltf::Node& node = model_.nodes[static_cast<size_t>(n)];
            if (node.mesh < 0 || static_cast<size_t>(node.mesh) >= model_.meshes.size()) {
                reason =
                    "node " + std::to_string(n) + " names mesh " + std::to_string(node.mesh) + ", which does not exist";
                return false;
            }
            if (node.skin >= 0) {
                if (static_cast<size_t>(node.skin) >= model_.skins.size()) {
                    reason = "node " + std::to_string(n) + " names skin " + std::to_string(node.skin) +
                             ", which does not exist";
                    return false;
                }
                skinsUsed.insert(node.skin);
            } else {
                isJoint[static_cast<size_t>(n)] = 1;  // a rigid mesh follows its node
            }
        }
        for (int s : skinsUsed) {
            const tinygltf::Skin& skin = model_.skins[static_cast<size_t>(s)];
            if (skin.joints.empty()) {
                reason = "skin " + std::to_string(s) + " has no joints";
                return false;
            }
            for (int j : skin.joints) {
                if (j < 0 || static_cast<size_t>(j) >= count) {
                    reason = "skin " + std::to_string(s) + " names joint node " + std::to_string(j) +
                             ", which does not exist";
                    return false;
                }
                isJoint[static_cast<size_t>(j)] = 1;
            }
        }
        // A node an animation moves that is above a joint moves the joints:
        // it becomes a joint too rather than a fixed transform above them.
        std::vector<char> animated(count, 0);
        for (const tinygltf::Animation& a : model_.animations)
            for (const tinygltf::AnimationChannel& c : a.channels)
                if (c.target_node >= 0 && static_cast<size_t>(c.target_node) < count && c.target_path != "weights")
                    animated[static_cast<size_t>(c.target_node)] = 1;
        // Both passes walk the tree once (children first, then parents
        // first), so a deep hierarchy costs no more than a wide one.
        std::vector<char> jointBelow(count, 0);  // a joint strictly below the node
        for (auto it = parentsFirst_.rbegin(); it != parentsFirst_.rend(); ++it) {
            const size_t n = static_cast<size_t>(*it);
            if (animated[n] && jointBelow[n]) isJoint[n] = 1;
            const int p = parentOf_[n];
            if (p >= 0 && (isJoint[n] || jointBelow[n])) jointBelow[static_cast<size_t>(p)] = 1;
        }
        // Every node between two joints is a joint, so parents resolve.
        std::vector<char> jointAbove(count, 0);  // a joint strictly above the node
        for (int n : parentsFirst_) {
            const int p = parentOf_[static_cast<size_t>(n)];
            if (p >= 0)
                jointAbove[static_cast<size_t>(n)] =
                    jointAbove[static_cast<size_t>(p)] || isJoint[static_cast<size_t>(p)];
            if (jointAbove[static_cast<size_t>(n)] && jointBelow[static_cast<size_t>(n)])
                isJoint[static_cast<size_t>(n)] = 1;
        }
        jointOf_.assign(count, -1);
        for (size_t n = 0; n < count; ++n)
            if (isJoint[n]) {
                jointOf_[n] = static_cast<int>(out_.joints.size());
                out_.joints.emplace_back();
            }
        homeJoint_.assign(count, 0);
        for (int n : parentsFirst_) {
            const int p = parentOf_[static_cast<size_t>(n)];
            homeJoint_[static_cast<size_t>(n)] = jointOf_[static_cast<size_t>(n)] >= 0
                                                     ? jointOf_[static_cast<size_t>(n)]
                                                 : p >= 0 ? homeJoint_[static_cast<size_t>(p)]
                                                          : 0;
        }
        for (size_t n = 0; n < count; ++n) {
            if (jointOf_[n] < 0) continue;
            ImportJoint& joint = out_.joints[static_cast<size_t>(jointOf_[n])];
            joint.name = model_.nodes[n].name;
            joint.rest = local_[n];
            const int p = parentOf_[n];
            if (p >= 0 && jointOf_[static_cast<size_t>(p)] >= 0)
                joint.parent = jointOf_[static_cast<size_t>(p)];
            else if (p >= 0)
                joint.above = world_[static_cast<size_t>(p)];
        }
        // Inverse bind matrices; a joint two skins share keeps the first's.
        for (int s : skinsUsed) {
            const tinygltf::Skin& skin = model_.skins[static_cast<size_t>(s)];
            AccessorData matrices;
            if (skin.inverseBindMatrices >= 0) {
                if (!readAccessor(model_, skin.inverseBindMatrices, "skin " + std::to_string(s) + " inverse binds",
                                  {TINYGLTF_TYPE_MAT4}, kMaxNodes, matrices, reason))
                    return false;
                if (matrices.count < skin.joints.size()) {
                    reason = "skin " + std::to_string(s) + " has fewer inverse bind matrices than joints";
                    return false;
                }
            }
            bool conflict = false;
            for (size_t k = 0; k < skin.joints.size(); ++k) {
                ImportJoint& joint = out_.joints[static_cast<size_t>(jointOf_[static_cast<size_t>(skin.joints[k])])];
                const ImportMatrix inverseBind =
                    matrices.count ? fromColumnMajor(matrices.values.data() + 16 * k) : kImportIdentity;
                if (joint.hasInverseBind) {
                    for (int e = 0; e < 16; ++e)
                        if (std::fabs(joint.inverseBind[e] - inverseBind[e]) > 1e-6) conflict = true;
                    continue;
                }
                joint.hasInverseBind = true;
                joint.inverseBind = inverseBind;
            }
            if (conflict)
                out_.warnings.push_back("skin " + std::to_string(s) +
                                        " binds a joint another skin binds too, at another bind pose: the first "
                                        "skin's inverse bind matrix is used");
            if (skin.skeleton >= 0 && static_cast<size_t>(skin.skeleton) >= count) {
                reason = "skin " + std::to_string(s) + " names skeleton node " + std::to_string(skin.skeleton) +
                         ", which does not exist";
                return false;
            }
        }
        if (skinsUsed.size() > 1)
            out_.notes.push_back(std::to_string(skinsUsed.size()) + " skins merged into one skeleton");
        return true;
    }

    // The joint a node's mesh follows: its own, else its nearest joint ancestor.
    int homeJointOf(int node) const { return homeJoint_[static_cast<size_t>(node)]; }

    bool readImage(int index, int& ours, std::string& reason) {
        const auto found = imageOf_.find(index);
        if (found != imageOf_.end()) {
            ours = found->second;
            return true;
        }
        const tinygltf::Image& image = model_.images[static_cast<size_t>(index)];
        const std::string name = "image " + std::to_string(index);
        const unsigned char* bytes = nullptr;
        size_t size = 0;
        if (image.bufferView >= 0) {
            if (static_cast<size_t>(image.bufferView) >= model_.bufferViews.size()) {
                reason = name + " names a buffer view that does not exist";
                return false;
            }
            const tinygltf::BufferView& view = model_.bufferViews[static_cast<size_t>(image.bufferView)];
            if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model_.buffers.size() ||
                !rangeWithin(view.byteOffset, view.byteLength,
                             model_.buffers[static_cast<size_t>(view.buffer)].data.size())) {
                reason = name + "'s buffer view reaches past the end of its buffer";
                return false;
            }
            bytes = model_.buffers[static_cast<size_t>(view.buffer)].data.data() + view.byteOffset;
            size = view.byteLength;
        } else if (image.as_is) {
            bytes = image.image.data();
            size = image.image.size();
        }
        if (!bytes || size == 0) {
            reason = name + " cannot be read (" + (image.uri.empty() ? "no data" : "file missing or empty") + ")";
            return false;
        }
        if (size > static_cast<size_t>(INT32_MAX)) {
            reason = name + " is too large";
            return false;
        }
        int width = 0, height = 0, channels = 0;
        if (!stbi_info_from_memory(bytes, static_cast<int>(size), &width, &height, &channels)) {
            reason = name + " is not an image the reader can decode";
            return false;
        }
        if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) {
            reason = name + " is " + std::to_string(width) + " by " + std::to_string(height) +
                     " pixels, more than the reader accepts";
            return false;
        }
        // Whatever the file stores (grey, grey and alpha, RGB, 16 bits), RGBA8.
        int w = 0, h = 0, c = 0;
        unsigned char* pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &w, &h, &c, 4);
        if (!pixels || w != width || h != height) {
            if (pixels) stbi_image_free(pixels);
            reason = name + " is damaged and cannot be decoded";
            return false;
        }
        ImportImage decoded;
        decoded.width = w;
        decoded.height = h;
        decoded.rgba.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
        stbi_image_free(pixels);
        ours = static_cast<int>(out_.images.size());
        out_.images.push_back(std::move(decoded));
        imageOf_[index] = ours;
        return true;
    }

    // Offset, rotation and scale of a texture, as one affine map of its
    // coordinates: offset + rotation · (scale ∘ uv), the rotation turning
    // (1, 0) towards (0, -1) as glTF's v runs down the image.
    bool readTextureTransform(int index, const std::string& name, const tinygltf::Value& extension, int ours,
                              std::string& reason) {
        const std::string what = "material " + std::to_string(index) + "'s texture transform";
        if (!extension.IsObject()) {
            reason = what + " is not an object";
            return false;
        }
        auto pair = [&](const char* key, double fallback, double out[2]) {
            out[0] = out[1] = fallback;
            if (!extension.Has(key)) return true;
            const tinygltf::Value& v = extension.Get(key);
            if (!v.IsArray() || v.ArrayLen() != 2 || !v.Get(0).IsNumber() || !v.Get(1).IsNumber()) return false;
            out[0] = v.Get(0).GetNumberAsDouble();
            out[1] = v.Get(1).GetNumberAsDouble();
            return std::isfinite(out[0]) && std::isfinite(out[1]);
        };
        double offset[2], scale[2], rotation = 0;
        if (extension.Has("rotation")) {
            const tinygltf::Value& r = extension.Get("rotation");
            rotation = r.IsNumber() ? r.GetNumberAsDouble() : std::nan("");
        }
        if (!pair("offset", 0.0, offset) || !pair("scale", 1.0, scale) || !std::isfinite(rotation)) {
            reason = what + " holds an offset, rotation or scale that is not a finite number (or pair)";
            return false;
        }
        if (extension.Has("texCoord") && extension.Get("texCoord").IsNumber() &&
            extension.Get("texCoord").GetNumberAsDouble() != 0.0)
            out_.warnings.push_back("material " + quoted(name) +
                                    "'s texture transform names another coordinate set: TEXCOORD_0 is read");
        const double c = std::cos(rotation), s = std::sin(rotation);
        uvTransformOf_[ours] = {c * scale[0], s * scale[1], offset[0], -s * scale[0], c * scale[1], offset[1]};
        return true;
    }

    bool readMaterial(int index, int& ours, std::string& reason) {
        ours = -1;
        if (index < 0) return true;
        const auto found = materialOf_.find(index);
        if (found != materialOf_.end()) {
            ours = found->second;
            return true;
        }
        if (static_cast<size_t>(index) >= model_.materials.size()) {
            reason = "a primitive names material " + std::to_string(index) + ", which does not exist";
            return false;
        }
        const tinygltf::Material& m = model_.materials[static_cast<size_t>(index)];
        ImportMaterial material;
        material.name = m.name;
        const std::vector<double>& factor = m.pbrMetallicRoughness.baseColorFactor;
        if (factor.size() == 4) {
            if (!allFinite(factor)) {
                reason = "material " + std::to_string(index) + "'s base colour is not finite";
                return false;
            }
            for (int c = 0; c < 4; ++c) material.baseColor[c] = static_cast<float>(factor[c]);
        }
        const tinygltf::TextureInfo& info = m.pbrMetallicRoughness.baseColorTexture;
        if (info.index >= 0) {
            if (static_cast<size_t>(info.index) >= model_.textures.size()) {
                reason = "material " + std::to_string(index) + " names texture " + std::to_string(info.index) +
                         ", which does not exist";
                return false;
            }
            const int source = model_.textures[static_cast<size_t>(info.index)].source;
            if (source < 0) {
                out_.warnings.push_back("material " + quoted(m.name) +
                                        "'s base colour texture has no image the reader can use (an extension "
                                        "image?): its colour factor alone is kept");
            } else if (static_cast<size_t>(source) >= model_.images.size()) {
                reason = "texture " + std::to_string(info.index) + " names image " + std::to_string(source) +
                         ", which does not exist";
                return false;
            } else if (!readImage(source, material.image, reason)) {
                return false;
            }
            if (info.texCoord != 0)
                out_.warnings.push_back("material " + quoted(m.name) + "'s base colour texture uses TEXCOORD_" +
                                        std::to_string(info.texCoord) + ": TEXCOORD_0 is read");
        }
        ours = static_cast<int>(out_.materials.size());
        if (info.index >= 0 && info.extensions.count("KHR_texture_transform") &&
            !readTextureTransform(index, m.name, info.extensions.at("KHR_texture_transform"), ours, reason))
            return false;
        out_.materials.push_back(std::move(material));
        materialOf_[index] = ours;
        return true;
    }

    bool readMeshes(std::string& reason) {
        bool generatedNormals = false;
        for (int n : meshNodes_) {
            const tinygltf::Node& node = model_.nodes[static_cast<size_t>(n)];
            const tinygltf::Mesh& mesh = model_.meshes[static_cast<size_t>(node.mesh)];
            const bool skinned = node.skin >= 0;
            const tinygltf::Skin* skin = skinned ? &model_.skins[static_cast<size_t>(node.skin)] : nullptr;
            const int home = homeJointOf(n);
            // A rigid mesh is stored where glTF draws it at rest, its joint's
            // inverse bind the inverse of the node's rest world matrix.
            ImportMatrix rigid = kImportIdentity, rigidNormal = kImportIdentity;
            bool mirrored = false;
            if (!skinned) {
                ImportJoint& joint = out_.joints[static_cast<size_t>(jointOf_[static_cast<size_t>(n)])];
                ImportMatrix inverse;
                joint.hasInverseBind = true;
                if (invertMatrix(world_[static_cast<size_t>(n)], inverse)) {
                    rigid = world_[static_cast<size_t>(n)];
                    joint.inverseBind = inverse;
                    for (int r = 0; r < 3; ++r)
                        for (int c = 0; c < 3; ++c) rigidNormal[4 * r + c] = inverse[4 * c + r];
                    mirrored = determinant3(rigid) < 0;
                } else {
                    joint.inverseBind = kImportIdentity;  // a collapsed node: the mesh stays in its own space
                }
                out_.notes.push_back("mesh " + quoted(mesh.name) + " has no skin: bound rigidly to node " +
                                     quoted(node.name));
            }
            // Morph targets: one of ours per target of the mesh, for this node.
            size_t targetCount = 0;
            for (const tinygltf::Primitive& p : mesh.primitives) targetCount = std::max(targetCount, p.targets.size());
            const size_t firstTarget = out_.morphTargets.size();
            if (targetCount > kMaxMorphTargets - std::min(kMaxMorphTargets, firstTarget)) {
                reason = "mesh " + quoted(mesh.name) + " has more morph targets than the reader accepts";
                return false;
            }
            if (targetCount > 0) {
                morphTargetsOf_[n] = {static_cast<int>(firstTarget), targetCount};
                std::vector<std::string> names;
                const auto extrasNames = mesh.extras.IsObject() && mesh.extras.Has("targetNames")
                                             ? mesh.extras.Get("targetNames")
                                             : tinygltf::Value();
                for (size_t t = 0; t < targetCount; ++t) {
                    ImportMorphTarget target;
                    if (extrasNames.IsArray() && t < extrasNames.ArrayLen() && extrasNames.Get(int(t)).IsString())
                        target.name = extrasNames.Get(int(t)).Get<std::string>();
                    if (target.name.empty()) target.name = (mesh.name.empty() ? "mesh" + std::to_string(node.mesh) : mesh.name) + "." + std::to_string(t);
                    const std::vector<double>& defaults = !node.weights.empty() ? node.weights : mesh.weights;
                    if (t < defaults.size()) target.defaultWeight = defaults[t];
                    out_.morphTargets.push_back(std::move(target));
                }
                out_.notes.push_back("mesh " + quoted(mesh.name) + " has " + std::to_string(targetCount) +
                                     " morph target(s)");
            }
            for (size_t pi = 0; pi < mesh.primitives.size(); ++pi) {
                const tinygltf::Primitive& prim = mesh.primitives[pi];
                const std::string where = "mesh " + std::to_string(node.mesh) + " primitive " + std::to_string(pi);
                if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
                    prim.mode != TINYGLTF_MODE_TRIANGLE_FAN) {
                    out_.warnings.push_back(where + " draws points or lines: skipped");
                    continue;
                }
                const auto position = prim.attributes.find("POSITION");
                if (position == prim.attributes.end()) {
                    out_.warnings.push_back(where + " has no positions: skipped");
                    continue;
                }
                AccessorData positions, normals, texCoords, indices;
                if (!readAccessor(model_, position->second, where + " positions", {TINYGLTF_TYPE_VEC3},
                                  kMaxVertices - verticesRead_, positions, reason))
                    return false;
                const size_t count = positions.count;
                verticesRead_ += count;
                const auto normal = prim.attributes.find("NORMAL");
                if (normal != prim.attributes.end()) {
                    if (!readAccessor(model_, normal->second, where + " normals", {TINYGLTF_TYPE_VEC3}, kMaxVertices,
                                      normals, reason))
                        return false;
                    if (normals.count != count) {
                        reason = where + " has " + std::to_string(normals.count) + " normals for " +
                                 std::to_string(count) + " positions";
                        return false;
                    }
                }
                const auto uv = prim.attributes.find("TEXCOORD_0");
                if (uv != prim.attributes.end()) {
                    if (!readAccessor(model_, uv->second, where + " texture coordinates", {TINYGLTF_TYPE_VEC2},
                                      kMaxVertices, texCoords, reason))
                        return false;
                    if (texCoords.count != count) {
                        reason = where + " has " + std::to_string(texCoords.count) + " texture coordinates for " +
                                 std::to_string(count) + " positions";
                        return false;
                    }
                }
                // The primitive's morph targets, one delta per vertex each.
                std::vector<AccessorData> targetPositions(targetCount), targetNormals(targetCount);
                for (size_t t = 0; t < prim.targets.size(); ++t) {
                    for (const auto& [attribute, accessor] : prim.targets[t]) {
                        const bool isPosition = attribute == "POSITION";
                        if (!isPosition && attribute != "NORMAL") continue;  // tangents are not kept
                        AccessorData& data = isPosition ? targetPositions[t] : targetNormals[t];
                        if (!readAccessor(model_, accessor, where + " target " + std::to_string(t) + " " + attribute,
                                          {TINYGLTF_TYPE_VEC3}, kMaxVertices, data, reason))
                            return false;
                        if (data.count != count) {
                            reason = where + " target " + std::to_string(t) + " has " + std::to_string(data.count) +
                                     " " + attribute + " deltas for " + std::to_string(count) + " positions";
                            return false;
                        }
                    }
                }
                // Influences, every set, as stored.
                std::vector<std::vector<ImportInfluence>> influences(count);
                if (skinned) {
                    for (int set = 0;; ++set) {
                        const auto js = prim.attributes.find("JOINTS_" + std::to_string(set));
                        const auto ws = prim.attributes.find("WEIGHTS_" + std::to_string(set));
                        if (js == prim.attributes.end() && ws == prim.attributes.end()) break;
                        if (set >= kMaxInfluenceSets) {
                            reason = where + " has more influence sets than the reader accepts";
                            return false;
                        }
                        if (js == prim.attributes.end() || ws == prim.attributes.end()) {
                            reason = where + " has JOINTS_" + std::to_string(set) + " or WEIGHTS_" +
                                     std::to_string(set) + " without the other";
                            return false;
                        }
                        AccessorData joints, weights;
                        if (!readAccessor(model_, js->second, where + " joints", {TINYGLTF_TYPE_VEC4}, kMaxVertices,
                                          joints, reason) ||
                            !readAccessor(model_, ws->second, where + " weights", {TINYGLTF_TYPE_VEC4}, kMaxVertices,
                                          weights, reason))
                            return false;
                        if (joints.count != count || weights.count != count) {
                            reason = where + "'s joint or weight count differs from its position count";
                            return false;
                        }
                        for (size_t v = 0; v < count; ++v)
                            for (int k = 0; k < 4; ++k) {
                                const double w = weights.values[4 * v + k];
                                if (w < 0) {
                                    reason = where + " has a negative weight";
                                    return false;
                                }
                                if (w == 0) continue;
                                const double j = joints.values[4 * v + k];
                                if (j < 0 || j >= static_cast<double>(skin->joints.size())) {
                                    reason = where + " names joint " + std::to_string(static_cast<long long>(j)) +
                                             " of a skin with " + std::to_string(skin->joints.size()) + " joints";
                                    return false;
                                }
                                const int nodeIndex = skin->joints[static_cast<size_t>(j)];
                                influences[v].push_back(
                                    {jointOf_[static_cast<size_t>(nodeIndex)], static_cast<float>(w)});
                            }
                    }
                } else {
                    for (auto& list : influences) list.push_back({jointOf_[static_cast<size_t>(n)], 1.0f});
                }
                // Triangles as vertex index triples of this primitive.
                std::vector<uint32_t> order;
                if (prim.indices >= 0) {
                    if (!readAccessor(model_, prim.indices, where + " indices", {TINYGLTF_TYPE_SCALAR},
                                      kMaxIndices - indicesRead_, indices, reason))
                        return false;
                    indicesRead_ += indices.count;
                    order.resize(indices.count);
                    for (size_t i = 0; i < indices.count; ++i) {
                        if (indices.values[i] < 0 || indices.values[i] >= static_cast<double>(count)) {
                            reason = where + " has a vertex index out of range";
                            return false;
                        }
                        order[i] = static_cast<uint32_t>(indices.values[i]);
                    }
                } else {
                    order.resize(count);
                    for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint32_t>(i);
                }
                std::vector<std::array<uint32_t, 3>> triangles;
                if (prim.mode == TINYGLTF_MODE_TRIANGLES) {
                    for (size_t i = 0; i + 2 < order.size(); i += 3)
                        triangles.push_back({order[i], order[i + 1], order[i + 2]});
                } else if (prim.mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
                    for (size_t i = 0; i + 2 < order.size(); ++i)
                        if (i % 2 == 0)
                            triangles.push_back({order[i], order[i + 1], order[i + 2]});
                        else
                            triangles.push_back({order[i + 1], order[i], order[i + 2]});
                } else {
                    for (size_t i = 1; i + 1 < order.size(); ++i)
                        triangles.push_back({order[0], order[i], order[i + 1]});
                }
                triangles.erase(std::remove_if(triangles.begin(), triangles.end(),
                                               [](const std::array<uint32_t, 3>& t) {
                                                   return t[0] == t[1] || t[1] == t[2] || t[0] == t[2];
                                               }),
                                triangles.end());
                if (mirrored)
                    for (auto& t : triangles) std::swap(t[1], t[2]);
                int material = -1;
                if (!readMaterial(prim.material, material, reason)) return false;
                const auto transformed = uvTransformOf_.find(material);
                const std::array<double, 6>* uvTransform =
                    transformed == uvTransformOf_.end() ? nullptr : &transformed->second;

                auto makeVertex = [&](size_t v) {
                    ImportVertex vertex;
                    vertex.position = transformPoint(
                        rigid, {positions.values[3 * v], positions.values[3 * v + 1], positions.values[3 * v + 2]});
                    if (normals.count) {
                        ImportVec3 nrm = transformDirection(
                            rigidNormal, {normals.values[3 * v], normals.values[3 * v + 1], normals.values[3 * v + 2]});
                        const double len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
                        if (len > 1e-12)
                            for (double& c : nrm) c /= len;
                        vertex.normal = nrm;
                    }
                    if (texCoords.count) {
                        const double u = texCoords.values[2 * v], w = texCoords.values[2 * v + 1];
                        vertex.texCoord = {u, w};
                        if (uvTransform)
                            vertex.texCoord = {(*uvTransform)[0] * u + (*uvTransform)[1] * w + (*uvTransform)[2],
                                               (*uvTransform)[3] * u + (*uvTransform)[4] * w + (*uvTransform)[5]};
                    }
                    vertex.influences = influences[v];
                    vertex.homeJoint = home;
                    return vertex;
                };
                // The deltas of source vertex v onto the end of every target's
                // lists, placed as makeVertex places the vertex (a normal's
                // delta scaled as its normal is made unit).
                auto addDeltas = [&](size_t v) {
                    for (size_t t = 0; t < targetCount; ++t) {
                        ImportMorphTarget& target = out_.morphTargets[firstTarget + t];
                        target.positionDeltas.resize(out_.vertices.size() - 1, {0, 0, 0});
                        target.normalDeltas.resize(out_.vertices.size() - 1, {0, 0, 0});
                        ImportVec3 dp{0, 0, 0}, dn{0, 0, 0};
                        if (targetPositions[t].count) {
                            const double* d = &targetPositions[t].values[3 * v];
                            dp = transformDirection(rigid, {d[0], d[1], d[2]});
                        }
                        if (targetNormals[t].count && normals.count) {
                            const double* d = &targetNormals[t].values[3 * v];
                            const ImportVec3 base = transformDirection(
                                rigidNormal, {normals.values[3 * v], normals.values[3 * v + 1], normals.values[3 * v + 2]});
                            const double len = std::sqrt(base[0] * base[0] + base[1] * base[1] + base[2] * base[2]);
                            dn = transformDirection(rigidNormal, {d[0], d[1], d[2]});
                            if (len > 1e-12)
                                for (double& c : dn) c /= len;
                        }
                        target.positionDeltas.push_back(dp);
                        target.normalDeltas.push_back(dn);
                    }
                };
                // Every target holds one delta for every vertex of the character.
                const size_t adding = normals.count ? count : 3 * triangles.size();
                if (!out_.morphTargets.empty() &&
                    out_.vertices.size() + adding > kMaxMorphDeltas / out_.morphTargets.size()) {
                    reason = where + ": its morph targets over its vertices are more than the reader accepts";
                    return false;
                }
                const size_t first = out_.vertices.size();
                if (normals.count) {
                    for (size_t v = 0; v < count; ++v) {
                        out_.vertices.push_back(makeVertex(v));
                        addDeltas(v);
                    }
                    for (const auto& t : triangles) {
                        ImportTriangle tri;
                        for (int k = 0; k < 3; ++k) tri.vertices[k] = static_cast<uint32_t>(first + t[k]);
                        tri.material = material;
                        out_.triangles.push_back(tri);
                    }
                } else {
                    // glTF: without normals a mesh is drawn flat, so each
                    // triangle gets its own three vertices and its face normal.
                    if (triangles.size() * 3 > kMaxVertices - std::min(kMaxVertices, out_.vertices.size())) {
                        reason = where + " needs more vertices for flat normals than the reader accepts";
                        return false;
                    }
                    generatedNormals = true;
                    for (const auto& t : triangles) {
                        ImportTriangle tri;
                        tri.material = material;
                        ImportVertex corners[3] = {makeVertex(t[0]), makeVertex(t[1]), makeVertex(t[2])};
                        const ImportVec3& a = corners[0].position;
                        const ImportVec3& b = corners[1].position;
                        const ImportVec3& c = corners[2].position;
                        const ImportVec3 e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                        const ImportVec3 e2{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
                        ImportVec3 face{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                        e1[0] * e2[1] - e1[1] * e2[0]};
                        const double len = std::sqrt(face[0] * face[0] + face[1] * face[1] + face[2] * face[2]);
                        if (len > 1e-300)
                            for (double& x : face) x /= len;
                        else
                            face = {0, 1, 0};
                        for (int k = 0; k < 3; ++k) {
                            corners[k].normal = face;
                            tri.vertices[k] = static_cast<uint32_t>(out_.vertices.size());
                            out_.vertices.push_back(std::move(corners[k]));
                            addDeltas(t[static_cast<size_t>(k)]);
                        }
                        out_.triangles.push_back(tri);
                    }
                }
                if (!texCoords.count && count) out_.notes.push_back(where + " has no texture coordinates: (0, 0) used");
            }
        }
        if (out_.triangles.empty()) {
            reason = "has no triangles in its scene";
            return false;
        }
        if (generatedNormals)
            out_.notes.push_back("primitives without normals were given flat normals, one per triangle");
        for (ImportMorphTarget& target : out_.morphTargets) {
            target.positionDeltas.resize(out_.vertices.size(), {0, 0, 0});
            target.normalDeltas.resize(out_.vertices.size(), {0, 0, 0});
        }
        return true;
    }

    bool readAnimations(std::string& reason) {
        size_t keysRead = 0;
        for (size_t ai = 0; ai < model_.animations.size(); ++ai) {
            const tinygltf::Animation& animation = model_.animations[ai];
            ImportClip clip;
            clip.name = animation.name;
            const std::string clipName = "animation " + std::to_string(ai);
            for (size_t ci = 0; ci < animation.channels.size(); ++ci) {
                const tinygltf::AnimationChannel& channel = animation.channels[ci];
                const std::string where = clipName + " channel " + std::to_string(ci);
                if (channel.sampler < 0 || static_cast<size_t>(channel.sampler) >= animation.samplers.size()) {
                    reason = where + " names sampler " + std::to_string(channel.sampler) + ", which does not exist";
                    return false;
                }
                if (channel.target_node < 0) {
                    out_.warnings.push_back(where + " targets no node (an extension?): dropped");
                    continue;
                }
                if (static_cast<size_t>(channel.target_node) >= model_.nodes.size()) {
                    reason = where + " targets node " + std::to_string(channel.target_node) + ", which does not exist";
                    return false;
                }
                ImportChannel out;
                const std::string& path = channel.target_path;
                int components = 0;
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
                } else {
                    out_.warnings.push_back(where + " animates " + quoted(path) + ", which is not read: dropped");
                    continue;
                }
                const tinygltf::AnimationSampler& sampler = animation.samplers[static_cast<size_t>(channel.sampler)];
                int keysPerTime = 1;
                if (sampler.interpolation == "LINEAR" || sampler.interpolation.empty()) {
                    out.interpolation = ImportInterpolation::Linear;
                } else if (sampler.interpolation == "STEP") {
                    out.interpolation = ImportInterpolation::Step;
                } else if (sampler.interpolation == "CUBICSPLINE") {
                    out.interpolation = ImportInterpolation::CubicSpline;
                    keysPerTime = 3;
                } else {
                    reason = where + " has an unknown interpolation " + quoted(sampler.interpolation);
                    return false;
                }
                AccessorData times, values;
                if (!readAccessor(model_, sampler.input, where + " times", {TINYGLTF_TYPE_SCALAR}, kMaxKeys - keysRead,
                                  times, reason))
                    return false;
                keysRead += times.count;
                if (model_.accessors[static_cast<size_t>(sampler.input)].componentType !=
                    TINYGLTF_COMPONENT_TYPE_FLOAT) {
                    reason = where + "'s times are not floats";
                    return false;
                }
                for (size_t k = 1; k < times.count; ++k)
                    if (times.values[k] < times.values[k - 1]) {
                        reason = where + "'s key times decrease";
                        return false;
                    }
                if (times.count == 0) {
                    out_.warnings.push_back(where + " has no keys: dropped");
                    continue;
                }
                const int valueType = out.path == ImportPath::Weights ? TINYGLTF_TYPE_SCALAR
                                      : components == 4               ? TINYGLTF_TYPE_VEC4
                                                                      : TINYGLTF_TYPE_VEC3;
                if (!readAccessor(model_, sampler.output, where + " values", {valueType}, (kMaxKeys - keysRead) / 4,
                                  values, reason))
                    return false;
                keysRead += values.values.size();
                if (keysRead > kMaxKeys) {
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
                    // A cubic spline keeps an in-tangent, a value and an out-tangent per key time.
                    reason = where + " has " + std::to_string(values.count) + " values for " +
                             std::to_string(times.count) + " key times" +
                             (keysPerTime == 3 ? " (a cubic spline needs " +
                                                     std::to_string(times.count * 3) + ": three per key time)"
                                               : "");
                    return false;
                }
                out.componentsPerKey = components;
                out.times = std::move(times.values);
                out.values = std::move(values.values);
                if (out.path == ImportPath::Rotation)  // glTF's x, y, z, w into our w, x, y, z
                    for (size_t q = 0; q + 3 < out.values.size(); q += 4)
                        std::rotate(out.values.begin() + q, out.values.begin() + q + 3, out.values.begin() + q + 4);
                const int node = channel.target_node;
                const int joint = jointOf_[static_cast<size_t>(node)];
                if (out.path == ImportPath::Weights) {
                    out.joint = joint >= 0 ? joint : homeJointOf(node);
                    const auto targets = morphTargetsOf_.find(node);
                    if (targets == morphTargetsOf_.end()) {
                        out_.warnings.push_back(where + " animates the morph weights of node " +
                                                quoted(model_.nodes[static_cast<size_t>(node)].name) +
                                                ", whose mesh has no morph targets read: dropped");
                    } else if (static_cast<size_t>(out.componentsPerKey) != targets->second.second) {
                        reason = where + " has " + std::to_string(out.componentsPerKey) + " weights per key for " +
                                 std::to_string(targets->second.second) + " morph targets";
                        return false;
                    } else {
                        out.firstMorphTarget = targets->second.first;
                    }
                } else if (joint < 0) {
                    const bool skinnedMeshNode = model_.nodes[static_cast<size_t>(node)].skin >= 0;
                    out_.warnings.push_back(
                        where + " animates node " + quoted(model_.nodes[static_cast<size_t>(node)].name) +
                        (skinnedMeshNode ? ", a skinned mesh's node, whose transform glTF ignores: dropped"
                                         : ", which moves no mesh: dropped"));
                    continue;
                } else {
                    out.joint = joint;
                }
                clip.channels.push_back(std::move(out));
            }
            out_.clips.push_back(std::move(clip));
        }
        return true;
    }

    // Extensions the file cannot be read without, but these: quantized
    // attributes are read as the accessors say, and a texture transform or a
    // material extension changes only the look (a warning says so).
    bool checkRequiredExtensions(std::string& reason) const {
        for (const std::string& extension : model_.extensionsRequired) {
            if (extension == "KHR_mesh_quantization" || extension == "KHR_texture_transform" ||
                extension == "KHR_draco_mesh_compression" || extension == "EXT_meshopt_compression" ||
                extension.rfind("KHR_materials_", 0) == 0)
                continue;
            reason = "requires the extension " + extension + ", which the reader cannot read";
            return false;
        }
        return true;
    }

    bool reportTheRest() {
        for (const std::string& extension : model_.extensionsUsed) {
            if (extension == "KHR_mesh_quantization")
                out_.notes.push_back("quantized attributes (KHR_mesh_quantization) read as their values");
            else if (extension == "KHR_texture_transform")
                out_.notes.push_back("texture transforms (KHR_texture_transform) applied to the texture coordinates");
            else if (extension == "KHR_draco_mesh_compression" || extension == "EXT_meshopt_compression")
                out_.notes.push_back("compressed data (" + extension + ") decoded");
            else
                out_.warnings.push_back("the file uses the extension " + extension + ", which the reader ignores");
        }
        if (!model_.cameras.empty())
            out_.notes.push_back(std::to_string(model_.cameras.size()) + " camera(s) not read");
        if (model_.animations.empty()) out_.notes.push_back("the file has no animations");
        bool otherTextures = false;
        for (const auto& used : materialOf_) {
            const tinygltf::Material& m = model_.materials[static_cast<size_t>(used.first)];
            if (m.normalTexture.index >= 0 || m.occlusionTexture.index >= 0 || m.emissiveTexture.index >= 0 ||
                m.pbrMetallicRoughness.metallicRoughnessTexture.index >= 0)
                otherTextures = true;
        }
        if (otherTextures)
            out_.notes.push_back("normal, occlusion, emissive and metallic-roughness textures are not read");
        out_.notes.push_back("read " + std::to_string(out_.joints.size()) + " joints, " +
                             std::to_string(out_.vertices.size()) + " vertices, " +
                             std::to_string(out_.triangles.size()) + " triangles, " +
                             std::to_string(out_.clips.size()) + " animations");
        return true;
    }
};

}  // namespace

bool readGltfCharacter(const std::string& path, const ImportReadOptions& options, ImportCharacter& character,
                       std::string& reason) {
    character = ImportCharacter{};
    FileBytes bytes;
    if (!readSourceFile(path, bytes, reason)) return false;
    const char* text = reinterpret_cast<const char*>(bytes.data.get());
    const bool binary = bytes.size >= 4 && std::memcmp(text, "glTF", 4) == 0;
    // The JSON: all of a .gltf, the first chunk of a .glb.
    const char* json = text;
    size_t jsonSize = bytes.size;
    if (binary) {
        if (bytes.size < 20) {
            reason = "is truncated (a glTF binary header is 20 bytes)";
            return false;
        }
        uint32_t version = 0, length = 0;
        std::memcpy(&version, text + 4, 4);
        if (version != 2) {
            reason = "is a glTF binary of version " + std::to_string(version) + ", not 2";
            return false;
        }
        std::memcpy(&length, text + 12, 4);
        if (uint64_t(length) + 20 > bytes.size) {
            reason = "is truncated (its JSON chunk reaches past the end of the file)";
            return false;
        }
        // The header's total and the binary chunk's length are checked too:
        // tinygltf copies the chunk by what they say.
        uint32_t total = 0;
        std::memcpy(&total, text + 8, 4);
        if (total > bytes.size || uint64_t(length) + 20 > total) {
            reason = "is truncated (its header gives " + std::to_string(total) + " bytes, the file has " +
                     std::to_string(bytes.size) + ")";
            return false;
        }
        const uint64_t binAt = uint64_t(length) + 20;
        if (total - binAt >= 8) {
            uint32_t binLength = 0;
            std::memcpy(&binLength, text + binAt, 4);
            if (binAt + 8 + binLength > total) {
                reason = "is truncated (its binary chunk reaches past the end of the file)";
                return false;
            }
        }
        json = text + 20;
        jsonSize = length;
    } else {
        size_t start = 0;
        if (bytes.size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) start = 3;
        while (start < bytes.size && std::strchr(" \t\r\n", text[start]) && text[start]) ++start;
        if (start >= bytes.size || text[start] != '{') {
            reason = "is not a glTF file";
            return false;
        }
    }
    if (jsonDepth(json, jsonSize) > kMaxJsonDepth) {
        reason = "nests its JSON deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return false;
    }

    // Compressed files: what tinygltf would refuse is taken out of the JSON
    // here and put back, decoded, once it has read the rest.
    CompressedGltfJson compressed;
    if (!prepareCompressedJson(json, jsonSize, compressed, reason)) return false;
    std::vector<unsigned char> rewritten;
    if (compressed.changed) {
        if (binary) {
            rewritten = replaceGlbJson(bytes.data.get(), bytes.size, static_cast<uint32_t>(jsonSize), compressed.json);
        } else {
            rewritten.assign(compressed.json.begin(), compressed.json.end());
        }
    }
    const unsigned char* data = compressed.changed ? rewritten.data() : bytes.data.get();
    const size_t dataSize = compressed.changed ? rewritten.size() : bytes.size;

    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    tinygltf::TinyGLTF loader;
    tinygltf::FsCallbacks fs{&fileExists, &expandNothing, &readWholeFile, &writeNothing, nullptr};
    loader.SetFsCallbacks(fs);
    loader.SetImageLoader(&keepImageEncoded, nullptr);
    tinygltf::Model model;
    std::string error, warning;
    const bool loaded =
        binary ? loader.LoadBinaryFromMemory(&model, &error, &warning, data, static_cast<unsigned int>(dataSize),
                                             folder)
               : loader.LoadASCIIFromString(&model, &error, &warning, reinterpret_cast<const char*>(data),
                                            static_cast<unsigned int>(dataSize), folder);
    if (!loaded) {
        reason = "is not a valid glTF file: " + tinygltfMessage(error.empty() ? warning : error, path, folder);
        return false;
    }
    if (!warning.empty()) character.warnings.push_back("tinygltf: " + tinygltfMessage(warning, path, folder));
    if (!model.asset.version.empty() && model.asset.version[0] != '2') {
        reason = "is glTF version " + model.asset.version + ", not 2";
        return false;
    }
    if (!decodeCompressedData(model, compressed, reason)) return false;

    character.format = "glTF";
    character.sourceToYUp = kImportIdentity;  // glTF: +Y up, +Z front, metres
    character.metresPerUnit = 1.0;
    if (options.upAxis == 'z') {
        // Turns +Z into +Y and +Y into +Z (x becomes -x): a proper rotation.
        character.sourceToYUp = {-1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
        character.notes.push_back("the file is read as Z-up (forced): +Z becomes up, +Y the front");
    }
    Reader reader(model, character);
    if (!reader.read(reason)) {
        character = ImportCharacter{};
        return false;
    }
    return true;
}
