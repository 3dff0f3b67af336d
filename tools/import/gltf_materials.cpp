/*
 * Converts a glTF material to the importer's own: its name, its base colour factor and the image
 * of its base colour texture. The path runs from material to texture to image, whose encoded bytes
 * are found in the model and then decoded. The reading's imageOf and materialOf map glTF indices
 * to output positions, so an image or material used again is not read again. A texture transform
 * is kept apart from the material, in uvTransformOf under the material's output position. A
 * failure returns false with its reason, and the material is then neither stored nor remembered.
 */
#include "import/gltf_materials.h"

#include <tiny_gltf.h>

#include <cmath>
#include <cstdint>

#include "core/byte_range.h"
#include "core/message_text.h"
#include "import/image_decode.h"
#include "import/import_limits.h"

namespace {

// 256 MiB decoded, from however small a file: the largest image the
// conversion takes, a square one.
constexpr int kMaxImageSide = 8192;
// 8192 · 8192 is 67,108,864 pixels, which at 4 bytes each makes the 256 MiB. The assertion keeps
// this side and the shared pixel limit from drifting apart.
static_assert(size_t(kMaxImageSide) * kMaxImageSide == import_limits::kMaxImagePixels,
              "a square image of the greatest side is the largest the conversion takes");


// The encoded bytes of image `index`: in a buffer view (checked against its
// buffer here, as tinygltf hands them over unchecked), or kept as tinygltf
// read them from a data URI or a file.
bool encodedImage(const tinygltf::Model& model, int index, const unsigned char*& bytes, size_t& size,
                  std::string& reason) {
    // The index must be valid already; readGltfMaterial checks it. The bytes handed back are not a
    // copy but point into the model, so they last only as long as its buffers stay unchanged.
    const tinygltf::Image& image = model.images[static_cast<size_t>(index)];
    const std::string name = "image " + std::to_string(index);
    bytes = nullptr;
    size = 0;
    if (image.bufferView >= 0) {
        if (static_cast<size_t>(image.bufferView) >= model.bufferViews.size()) {
            reason = name + " names a buffer view that does not exist";
            return false;
        }
        const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(image.bufferView)];
        // A missing buffer becomes a null pointer, so that it and a view that is too long share
        // one refusal.
        const std::vector<unsigned char>* buffer =
            view.buffer >= 0 && static_cast<size_t>(view.buffer) < model.buffers.size()
                ? &model.buffers[static_cast<size_t>(view.buffer)].data
                : nullptr;
        if (!buffer || !rangeWithin(view.byteOffset, view.byteLength, buffer->size())) {
            reason = name + "'s buffer view reaches past the end of its buffer";
            return false;
        }
        bytes = buffer->data() + view.byteOffset;
        size = view.byteLength;
    } else if (image.as_is) {
        // With as_is set, tinygltf has kept the encoded file in image.image. Otherwise bytes stays
        // null and the image is refused below.
        bytes = image.image.data();
        size = image.image.size();
    }
    // Also refuses a buffer view of length zero, which passes the range check.
    if (!bytes || size == 0) {
        reason = name + " cannot be read (" + (image.uri.empty() ? "no data" : "file missing or empty") + ")";
        return false;
    }
    return true;
}

// The reader's words for the decoder's faults.
bool decodeImage(const unsigned char* bytes, size_t size, const std::string& name, ImportImage& out,
                 std::string& reason) {
    // The leading :: names the decoder's function, not this wrapper of the same name.
    const ImageDecode decode = ::decodeImage(bytes, size, kMaxImageSide, out);
    // Only None returns true; the other faults set their reason and share the return false at the
    // end.
    switch (decode.fault) {
        case ImageFault::None: return true;
        case ImageFault::TooManyBytes: reason = name + " is too large"; break;
        case ImageFault::NotAnImage: reason = name + " is not an image the reader can decode"; break;
        case ImageFault::TooLarge:
            reason = name + " is " + std::to_string(decode.width) + " by " + std::to_string(decode.height) +
                     " pixels, more than the reader accepts";
            break;
        case ImageFault::Damaged: reason = name + " is damaged and cannot be decoded"; break;
    }
    return false;
}

// Gives the output position of image `index`, decoding it on first use. It is stored and
// remembered only after decoding has succeeded, so a failed image leaves no entry behind.
bool readImage(GltfReading& r, int index, int& ours, std::string& reason) {
    const auto found = r.imageOf.find(index);
    if (found != r.imageOf.end()) {
        ours = found->second;
        return true;
    }
    const unsigned char* bytes = nullptr;
    size_t size = 0;
    ImportImage decoded;
    if (!encodedImage(r.model, index, bytes, size, reason) ||
        !decodeImage(bytes, size, "image " + std::to_string(index), decoded, reason))
        return false;
    ours = static_cast<int>(r.out.images.size());
    r.out.images.push_back(std::move(decoded));
    r.imageOf[index] = ours;
    return true;
}

// Offset, rotation and scale of a texture, as one affine map of its
// coordinates: offset + rotation · (scale ∘ uv), the rotation turning
// (1, 0) towards (0, -1) as glTF's v runs down the image.
bool readTextureTransform(GltfReading& r, int index, const std::string& name, const tinygltf::Value& extension,
                          int ours, std::string& reason) {
    const std::string what = "material " + std::to_string(index) + "'s texture transform";
    if (!extension.IsObject()) {
        reason = what + " is not an object";
        return false;
    }
    // Reads a pair of numbers. An absent key is fine and gives the fallback twice, 0 for an offset
    // and 1 for a scale; a key that is present but malformed or not finite is a failure.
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
        const tinygltf::Value& turn = extension.Get("rotation");
        // NaN stands for a rotation that is not a number, so the single isfinite test below
        // refuses both cases.
        rotation = turn.IsNumber() ? turn.GetNumberAsDouble() : std::nan("");
    }
    if (!pair("offset", 0.0, offset) || !pair("scale", 1.0, scale) || !std::isfinite(rotation)) {
        reason = what + " holds an offset, rotation or scale that is not a finite number (or pair)";
        return false;
    }
    // Another coordinate set is no reason to refuse: the transform is still stored, with a
    // warning.
    if (extension.Has("texCoord") && extension.Get("texCoord").IsNumber() &&
        extension.Get("texCoord").GetNumberAsDouble() != 0.0)
        r.out.warnings.push_back("material " + quotedLine(name) +
                                 "'s texture transform names another coordinate set: TEXCOORD_0 is read");
    const double c = std::cos(rotation), s = std::sin(rotation);
    // Two rows of three, u' then v', with the offset last in each. A quarter turn alone has c = 0
    // and s = 1, giving 0, 1, 0 and -1, 0, 0, which takes (1, 0) to (0, -1). Scale applies before
    // offset: with scale 2, 1, offset 0.5, 0 and no rotation, (0.25, 1) becomes (1, 1).
    r.uvTransformOf[ours] = {c * scale[0], s * scale[1], offset[0], -s * scale[0], c * scale[1], offset[1]};
    return true;
}

}  // namespace

// Sets `ours` to the material's output position, or to -1 with success when the primitive names
// none. After a failure `ours` may hold a position that was never filled, so callers must look at
// the result first.
bool readGltfMaterial(GltfReading& r, int index, int& ours, std::string& reason) {
    ours = -1;
    if (index < 0) return true;
    const auto found = r.materialOf.find(index);
    if (found != r.materialOf.end()) {
        ours = found->second;
        return true;
    }
    if (static_cast<size_t>(index) >= r.model.materials.size()) {
        reason = "a primitive names material " + std::to_string(index) + ", which does not exist";
        return false;
    }
    const tinygltf::Material& m = r.model.materials[static_cast<size_t>(index)];
    ImportMaterial material;
    material.name = m.name;
    const std::vector<double>& factor = m.pbrMetallicRoughness.baseColorFactor;
    // A factor that does not have four numbers is passed over, and the default colour of
    // ImportMaterial stays.
    if (factor.size() == 4) {
        if (!allFiniteNumbers(factor)) {
            reason = "material " + std::to_string(index) + "'s base colour is not finite";
            return false;
        }
        for (int c = 0; c < 4; ++c) material.baseColor[c] = static_cast<float>(factor[c]);
    }
    const tinygltf::TextureInfo& info = m.pbrMetallicRoughness.baseColorTexture;
    if (info.index >= 0) {
        if (static_cast<size_t>(info.index) >= r.model.textures.size()) {
            reason = "material " + std::to_string(index) + " names texture " + std::to_string(info.index) +
                     ", which does not exist";
            return false;
        }
        const int source = r.model.textures[static_cast<size_t>(info.index)].source;
        // A texture without a usable source costs only the image; an index past the end of the
        // images refuses the file.
        if (source < 0) {
            r.out.warnings.push_back("material " + quotedLine(m.name) +
                                     "'s base colour texture has no image the reader can use (an extension "
                                     "image?): its colour factor alone is kept");
        } else if (static_cast<size_t>(source) >= r.model.images.size()) {
            reason = "texture " + std::to_string(info.index) + " names image " + std::to_string(source) +
                     ", which does not exist";
            return false;
        } else if (!readImage(r, source, material.image, reason)) {
            return false;
        }
        if (info.texCoord != 0)
            r.out.warnings.push_back("material " + quotedLine(m.name) + "'s base colour texture uses TEXCOORD_" +
                                     std::to_string(info.texCoord) + ": TEXCOORD_0 is read");
    }
    // The position this material will have, needed early because the transform is stored under it.
    // Nothing may be added to materials between here and the push_back below, or the two would no
    // longer match.
    ours = static_cast<int>(r.out.materials.size());
    if (info.index >= 0 && info.extensions.count("KHR_texture_transform") &&
        !readTextureTransform(r, index, m.name, info.extensions.at("KHR_texture_transform"), ours, reason))
        return false;
    r.out.materials.push_back(std::move(material));
    // Remembered last, once everything has succeeded. Later primitives with this material return
    // early, so its warnings are not repeated.
    r.materialOf[index] = ours;
    return true;
}
