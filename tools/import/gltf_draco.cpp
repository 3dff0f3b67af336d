// KHR_draco_mesh_compression: a primitive's attributes and indices are one
// Draco mesh in a buffer view; its accessors give only the count and type of
// what the decoded mesh must hold.
#include <draco/compression/decode.h>
#include <tiny_gltf.h>

#include <cstring>
#include <memory>
#include <set>

#include "import/gltf_accessors.h"
#include "import/gltf_compressed.h"

namespace {

// Walks the model's meshes and turns Draco-compressed primitives into plain ones, so that later
// accessor reads see ordinary uncompressed data. For such a primitive the extension's buffer view
// is decoded into one mesh, its named attributes are converted to their accessors' component
// types, and its faces become 32-bit indices. Each array lands in a buffer and view of its own,
// and the accessor is re-pointed there. The byte budget and the set of accessors already filled
// are shared by all primitives, and the first failure ends the whole pass with a reason.
constexpr const char* kDraco = "KHR_draco_mesh_compression";

// Expands the attribute to one tightly packed element per point, converted to T. The caller must
// have sized out for points * components values and kept components within 1 to 4, the room in the
// local array.
template <typename T>
bool writeValues(const draco::PointAttribute& attribute, uint32_t points, int components, unsigned char* out) {
    T value[4];
    for (uint32_t p = 0; p < points; ++p) {
        // Draco lets several points share one stored value, so the point's number is not the
        // value's number and has to be mapped first. The mapped index comes from file data, hence
        // the bound check before the value is read.
        const draco::AttributeValueIndex at = attribute.mapped_index(draco::PointIndex(p));
        if (at.value() >= attribute.size() ||
            !attribute.ConvertValue<T>(at, static_cast<int8_t>(components), value))
            return false;
        // Elements follow each other without gaps: with three floats per point, point 2 goes to
        // byte 2 * 3 * 4 = 24. The copy avoids assuming that the byte buffer is aligned for T.
        std::memcpy(out + size_t(p) * components * sizeof(T), value, components * sizeof(T));
    }
    return true;
}

// The decoded values of one attribute, in the accessor's component type.
bool attributeBytes(const draco::PointAttribute& attribute, uint32_t points, int components, int componentType,
                    std::vector<unsigned char>& out) {
    const int size = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(componentType));
    if (size <= 0) return false;
    // Sized before any value is written, since writeValues does no bounds check of its own on the
    // output: 100 points of three 16-bit numbers take 600 bytes. decodeAttributes has charged the
    // same product to the budget by then.
    out.resize(size_t(points) * size_t(components) * size_t(size));
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return writeValues<float>(attribute, points, components, out.data());
        case TINYGLTF_COMPONENT_TYPE_BYTE:
            return writeValues<int8_t>(attribute, points, components, out.data());
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return writeValues<uint8_t>(attribute, points, components, out.data());
        case TINYGLTF_COMPONENT_TYPE_SHORT:
            return writeValues<int16_t>(attribute, points, components, out.data());
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return writeValues<uint16_t>(attribute, points, components, out.data());
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            return writeValues<uint32_t>(attribute, points, components, out.data());
        default:
            return false;
    }
}

// Points accessor `index` at `bytes`, a new buffer and view of its own.
void pointAccessorAt(tinygltf::Model& model, int index, std::vector<unsigned char> bytes) {
    tinygltf::BufferView view;
    // The length must be taken before the bytes are moved into the buffer on the next line. Offset
    // and stride keep their defaults of zero, which means tightly packed, as the arrays are
    // written.
    view.byteLength = bytes.size();
    view.buffer = appendDecodedBuffer(model, std::move(bytes));
    model.bufferViews.push_back(view);
    tinygltf::Accessor& accessor = model.accessors[static_cast<size_t>(index)];
    accessor.bufferView = static_cast<int>(model.bufferViews.size() - 1);
    accessor.byteOffset = 0;
    accessor.sparse.isSparse = false;  // the decoded array holds every value
}

// Decodes one primitive, used once and then discarded. It holds references only, so the model, the
// primitive, the label, the budget and the set must outlive it; appending accessors, views and
// buffers leaves the primitive's own reference valid, as the meshes are not resized.
class PrimitiveDecoder {
public:
    PrimitiveDecoder(tinygltf::Model& model, tinygltf::Primitive& primitive, const std::string& where,
                     uint64_t& budget, std::set<int>& replaced)
        : model_(model), primitive_(primitive), where_(where), budget_(budget), replaced_(replaced) {}

    bool decode(std::string& reason) {
        const tinygltf::Value& extension = primitive_.extensions.at(kDraco);
        const std::string what = where_ + "'s " + kDraco;
        int64_t view = 0;
        const unsigned char* bytes = nullptr;
        size_t size = 0;
        if (!extensionInteger(extension, "bufferView", 0, INT32_MAX, 0, true, what, view, reason) ||
            !bufferViewBytes(model_, view, what, bytes, size, reason))
            return false;
        draco::DecoderBuffer buffer;
        // The decoder buffer refers to the model's bytes without copying them. That holds because
        // the mesh is fully decoded before the first decoded buffer is appended, which could move
        // the model's buffers.
        buffer.Init(reinterpret_cast<const char*>(bytes), size);
        const auto type = draco::Decoder::GetEncodedGeometryType(&buffer);
        // A Draco stream may also hold a point cloud, which has no faces for decodeIndices to
        // read.
        if (!type.ok() || type.value() != draco::TRIANGULAR_MESH) {
            reason = where_ + "'s Draco data is not a triangle mesh";
            return false;
        }
        draco::Decoder decoder;
        auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
        if (!decoded.ok() || !decoded.value()) {
            reason = where_ + "'s Draco data cannot be decoded" +
                     (decoded.ok() ? std::string() : " (" + decoded.status().error_msg_string() + ")");
            return false;
        }
        mesh_ = std::move(decoded).value();
        return decodeAttributes(extension, reason) && decodeIndices(reason);
    }

private:
    tinygltf::Model& model_;
    tinygltf::Primitive& primitive_;
    const std::string& where_;
    uint64_t& budget_;
    std::set<int>& replaced_;  // accessors decoded so far, by any primitive
    std::unique_ptr<draco::Mesh> mesh_;

    bool spend(uint64_t bytes, std::string& reason) {
        // Compared before subtracting, because the budget is unsigned and would wrap to a huge
        // allowance. With 100 bytes left, a request for 120 is refused and the 100 stay.
        if (bytes > budget_) {
            reason = where_ + " decodes to more data than the reader accepts";
            return false;
        }
        budget_ -= bytes;
        return true;
    }

    // An accessor a decoded array replaces: it must exist and be replaced
    // once (two attributes or two primitives naming one accessor would read
    // each other's data).
    bool accessorFor(int index, const std::string& what, std::string& reason) const {
        if (index < 0 || static_cast<size_t>(index) >= model_.accessors.size()) {
            reason = where_ + " " + what + " names accessor " + std::to_string(index) + ", which does not exist";
            return false;
        }
        // The insertion is both the test and the record: if two attributes name accessor 4, the
        // first passes and the second finds it taken. The set is shared, so this holds across
        // primitives too.
        if (!replaced_.insert(index).second) {
            reason = where_ + " " + what + " names accessor " + std::to_string(index) +
                     ", which other compressed data fills too";
            return false;
        }
        return true;
    }

    bool decodeAttributes(const tinygltf::Value& extension, std::string& reason) {
        const std::string what = where_ + "'s " + kDraco + " attributes";
        if (!extension.Has("attributes") || !extension.Get("attributes").IsObject()) {
            reason = what + " are missing";
            return false;
        }
        const tinygltf::Value& ids = extension.Get("attributes");
        const uint32_t points = mesh_->num_points();
        for (const std::string& name : ids.Keys()) {
            const auto named = primitive_.attributes.find(name);
            if (named == primitive_.attributes.end()) continue;  // compressed, but not an attribute of the primitive
            int64_t id = 0;
            if (!extensionInteger(ids, name, 0, INT32_MAX, 0, true, what, id, reason) ||
                !accessorFor(named->second, name, reason))
                return false;
            // The extension's number is the attribute's unique id within the Draco data, not its
            // position in the mesh's list.
            const draco::PointAttribute* attribute = mesh_->GetAttributeByUniqueId(static_cast<uint32_t>(id));
            if (!attribute) {
                reason = where_ + "'s Draco data has no attribute " + std::to_string(id) + " (" + name + ")";
                return false;
            }
            const tinygltf::Accessor& accessor = model_.accessors[static_cast<size_t>(named->second)];
            // An attribute is a vector of at most four numbers, as writeValues holds.
            const int components = gltfComponentCount(accessor.type);
            // The accessor keeps its own count, so it must equal the number of points written, or
            // later readers would run short of or past the new view.
            if (accessor.count != points) {
                reason = where_ + "'s " + name + " accessor claims " + std::to_string(accessor.count) +
                         " elements, its Draco data holds " + std::to_string(points);
                return false;
            }
            if (components == 0 || components > 4 || attribute->num_components() != components) {
                reason = where_ + "'s " + name + " has " + std::to_string(attribute->num_components()) +
                         " components in its Draco data, another number in its accessor";
                return false;
            }
            std::vector<unsigned char> bytes;
            const int size = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(accessor.componentType));
            // The size test comes first so that a negative size never enters the unsigned product.
            // Spending comes before attributeBytes allocates; when it fails, spend has already
            // written the reason.
            if (size <= 0 || !spend(uint64_t(points) * components * size, reason)) {
                if (size <= 0) reason = where_ + "'s " + name + " accessor has an unknown component type";
                return false;
            }
            if (!attributeBytes(*attribute, points, components, accessor.componentType, bytes)) {
                reason = where_ + "'s " + name + " cannot be converted from its Draco data";
                return false;
            }
            pointAccessorAt(model_, named->second, std::move(bytes));
        }
        return true;
    }

    // The faces, as 32-bit indices into the decoded points.
    bool decodeIndices(std::string& reason) {
        const uint64_t faces = mesh_->num_faces();
        const uint32_t points = mesh_->num_points();
        // The new accessor's count is set from the decoded faces, so it passes the count check
        // below: 12 triangles give 36 indices.
        if (primitive_.indices < 0) {  // glTF requires them; made for a file without
            tinygltf::Accessor accessor;
            accessor.type = TINYGLTF_TYPE_SCALAR;
            accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
            accessor.count = static_cast<size_t>(faces * 3);
            model_.accessors.push_back(accessor);
            primitive_.indices = static_cast<int>(model_.accessors.size() - 1);
        }
        if (!accessorFor(primitive_.indices, "indices", reason)) return false;
        // Taken only after the possible push_back above, which could have moved the accessors.
        // pointAccessorAt adds views and buffers but no accessors, so the reference stays valid to
        // the end.
        tinygltf::Accessor& accessor = model_.accessors[static_cast<size_t>(primitive_.indices)];
        if (accessor.count != faces * 3) {
            reason = where_ + "'s index accessor claims " + std::to_string(accessor.count) +
                     " indices, its Draco data holds " + std::to_string(faces) + " triangles";
            return false;
        }
        // Three indices of four bytes per face: 12 triangles cost 144 bytes.
        if (!spend(faces * 3 * 4, reason)) return false;
        std::vector<unsigned char> bytes(static_cast<size_t>(faces * 3 * 4));
        for (uint32_t f = 0; f < faces; ++f) {
            const draco::Mesh::Face& face = mesh_->face(draco::FaceIndex(f));
            for (int k = 0; k < 3; ++k) {
                const uint32_t index = face[k].value();
                // Valid indices run from 0 to points - 1, so one equal to points is refused as
                // well.
                if (index >= points) {
                    reason = where_ + "'s Draco data names a point it does not have";
                    return false;
                }
                std::memcpy(bytes.data() + (size_t(f) * 3 + k) * 4, &index, 4);
            }
        }
        // The file may have declared a narrower index type, such as 16-bit; the accessor must now
        // describe the 32-bit values just written.
        accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
        accessor.type = TINYGLTF_TYPE_SCALAR;
        pointAccessorAt(model_, primitive_.indices, std::move(bytes));
        return true;
    }
};

}  // namespace

// The budget arrives already reduced by what the meshopt views used, as decodeCompressedData runs
// those first. On failure, primitives decoded earlier stay changed in the model.
bool decodeDracoPrimitives(tinygltf::Model& model, uint64_t& budget, std::string& reason) {
    std::set<int> replaced;
    for (size_t m = 0; m < model.meshes.size(); ++m)
        for (size_t p = 0; p < model.meshes[m].primitives.size(); ++p) {
            tinygltf::Primitive& primitive = model.meshes[m].primitives[p];
            if (!primitive.extensions.count(kDraco)) continue;
            const std::string where = "mesh " + std::to_string(m) + " primitive " + std::to_string(p);
            PrimitiveDecoder decoder(model, primitive, where, budget, replaced);
            if (!decoder.decode(reason)) return false;
        }
    return true;
}
