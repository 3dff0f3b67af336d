#include "import/gltf_compressed.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/byte_range.h"

namespace {

constexpr const char* kDraco = "KHR_draco_mesh_compression";
constexpr const char* kMeshopt = "EXT_meshopt_compression";
// What a buffer without data is given, so tinygltf takes it: a data URI of
// three zero bytes (tinygltf refuses one of nothing); the views into it are
// decoded or refused later.
constexpr const char* kStandInDataUri = "data:application/octet-stream;base64,AAAA";
constexpr int kStandInBytes = 3;

bool mentions(const char* text, size_t size, const char* what) {
    const size_t length = std::strlen(what);
    for (size_t i = 0; i + length <= size; ++i)
        if (text[i] == what[0] && std::memcmp(text + i, what, length) == 0) return true;
    return false;
}

bool hasExtension(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return false;
    const auto extensions = object.find("extensions");
    return extensions != object.end() && extensions->is_object() && extensions->contains(name);
}

// Draco primitives' "indices": the accessor has no buffer view (the indices
// come out of the Draco data), which tinygltf refuses.
void takeDracoIndices(nlohmann::json& root, CompressedGltfJson& out) {
    const auto meshes = root.find("meshes");
    if (meshes == root.end() || !meshes->is_array()) return;
    for (size_t m = 0; m < meshes->size(); ++m) {
        nlohmann::json& mesh = (*meshes)[m];
        if (!mesh.is_object()) continue;
        const auto primitives = mesh.find("primitives");
        if (primitives == mesh.end() || !primitives->is_array()) continue;
        for (size_t p = 0; p < primitives->size(); ++p) {
            nlohmann::json& primitive = (*primitives)[p];
            if (!hasExtension(primitive, kDraco)) continue;
            const auto indices = primitive.find("indices");
            if (indices == primitive.end() || !indices->is_number_integer()) continue;
            const long long accessor = indices->get<long long>();
            if (accessor < 0 || accessor > INT32_MAX) continue;  // tinygltf refuses it as it is
            out.dracoIndices.push_back({static_cast<int>(m), static_cast<int>(p), static_cast<int>(accessor)});
            primitive.erase("indices");
        }
    }
}

// meshopt's fallback buffer: no "uri" (its views are all compressed
// elsewhere), which tinygltf refuses in a .gltf and fills from the binary
// chunk in a .glb.
void emptyFallbackBuffers(nlohmann::json& root, CompressedGltfJson& out) {
    const auto buffers = root.find("buffers");
    if (buffers == root.end() || !buffers->is_array()) return;
    for (size_t b = 0; b < buffers->size() && b <= INT32_MAX; ++b) {
        nlohmann::json& buffer = (*buffers)[b];
        if (!hasExtension(buffer, kMeshopt) || buffer.contains("uri")) continue;
        buffer["uri"] = kStandInDataUri;
        buffer["byteLength"] = kStandInBytes;
        out.fallbackBuffers.push_back(static_cast<int>(b));
    }
}

}  // namespace

bool prepareCompressedJson(const char* json, size_t size, CompressedGltfJson& out, std::string& reason) {
    out = CompressedGltfJson{};
    if (!mentions(json, size, kDraco) && !mentions(json, size, kMeshopt)) return true;
    // Parsed without exceptions; the nesting was bounded before (the parser
    // recurses once per level).
    nlohmann::json root = nlohmann::json::parse(json, json + size, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        reason = "is not a valid glTF file: its JSON cannot be parsed";
        return false;
    }
    takeDracoIndices(root, out);
    emptyFallbackBuffers(root, out);
    if (out.dracoIndices.empty() && out.fallbackBuffers.empty()) return true;
    out.changed = true;
    // Strings parsed are valid UTF-8, so writing them back cannot fail.
    out.json = root.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return true;
}

std::vector<unsigned char> replaceGlbJson(const unsigned char* glb, size_t size, uint32_t oldJsonLength,
                                          const std::string& json) {
    std::string padded = json;
    while (padded.size() % 4) padded.push_back(' ');  // chunks are 4-byte aligned
    // The chunks after the JSON, up to the header's total (checked to lie
    // within the file), so the new header's total does not cover more.
    uint32_t oldTotal = 0;
    std::memcpy(&oldTotal, glb + 8, 4);
    const size_t end = std::min<size_t>(size, oldTotal);
    const size_t restAt = 20 + size_t(oldJsonLength);
    const size_t rest = end > restAt ? end - restAt : 0;
    std::vector<unsigned char> out(20 + padded.size() + rest);
    std::memcpy(out.data(), glb, 12);
    const uint32_t total = static_cast<uint32_t>(out.size());
    const uint32_t jsonLength = static_cast<uint32_t>(padded.size());
    std::memcpy(out.data() + 8, &total, 4);
    std::memcpy(out.data() + 12, &jsonLength, 4);
    std::memcpy(out.data() + 16, glb + 16, 4);  // the chunk type, "JSON"
    std::memcpy(out.data() + 20, padded.data(), padded.size());
    if (rest) std::memcpy(out.data() + 20 + padded.size(), glb + restAt, rest);
    return out;
}

bool extensionInteger(const tinygltf::Value& object, const std::string& key, int64_t low, int64_t high,
                      int64_t fallback, bool required, const std::string& what, int64_t& out, std::string& reason) {
    if (!object.IsObject() || !object.Has(key)) {
        if (required) {
            reason = what + " has no " + key;
            return false;
        }
        out = fallback;
        return true;
    }
    const tinygltf::Value& value = object.Get(key);
    // tinygltf keeps a JSON integer beyond an int's range as a real.
    const double number = value.IsNumber() ? value.GetNumberAsDouble() : std::nan("");
    if (!(number >= double(low) && number <= double(high)) || number != std::floor(number)) {
        reason = what + "'s " + key + " is not an integer from " + std::to_string(low) + " to " +
                 std::to_string(high);
        return false;
    }
    out = static_cast<int64_t>(number);
    return true;
}

bool bufferRange(const tinygltf::Model& model, int64_t buffer, uint64_t offset, uint64_t length,
                 const std::string& what, const unsigned char*& bytes, std::string& reason) {
    if (buffer < 0 || static_cast<uint64_t>(buffer) >= model.buffers.size()) {
        reason = what + " names buffer " + std::to_string(buffer) + ", which does not exist";
        return false;
    }
    const std::vector<unsigned char>& data = model.buffers[static_cast<size_t>(buffer)].data;
    if (!rangeWithin(offset, length, data.size())) {
        reason = what + " reaches past the end of buffer " + std::to_string(buffer);
        return false;
    }
    bytes = data.data() + offset;
    return true;
}

bool bufferViewBytes(const tinygltf::Model& model, int64_t view, const std::string& what,
                     const unsigned char*& bytes, size_t& size, std::string& reason) {
    if (view < 0 || static_cast<uint64_t>(view) >= model.bufferViews.size()) {
        reason = what + " names buffer view " + std::to_string(view) + ", which does not exist";
        return false;
    }
    const tinygltf::BufferView& v = model.bufferViews[static_cast<size_t>(view)];
    size = v.byteLength;
    return bufferRange(model, v.buffer, v.byteOffset, v.byteLength, what + "'s buffer view " + std::to_string(view),
                       bytes, reason);
}

int appendDecodedBuffer(tinygltf::Model& model, std::vector<unsigned char> bytes) {
    tinygltf::Buffer buffer;
    buffer.name = "decoded";
    buffer.data = std::move(bytes);
    model.buffers.push_back(std::move(buffer));
    return static_cast<int>(model.buffers.size() - 1);
}

bool decodeCompressedData(tinygltf::Model& model, const CompressedGltfJson& taken, std::string& reason) {
    for (const CompressedGltfJson::DracoIndices& d : taken.dracoIndices) {
        // tinygltf keeps meshes and primitives in the JSON's order.
        if (static_cast<size_t>(d.mesh) >= model.meshes.size() ||
            static_cast<size_t>(d.primitive) >= model.meshes[static_cast<size_t>(d.mesh)].primitives.size()) {
            reason = "mesh " + std::to_string(d.mesh) + " primitive " + std::to_string(d.primitive) +
                     " was not read by tinygltf";
            return false;
        }
        model.meshes[static_cast<size_t>(d.mesh)].primitives[static_cast<size_t>(d.primitive)].indices = d.accessor;
    }
    uint64_t budget = kMaxDecodedGltfBytes;
    // Whether or not the file lists the extensions as used: a compressed
    // view read as it is would be garbage.
    return decodeMeshoptViews(model, budget, reason) && decodeDracoPrimitives(model, budget, reason);
}
