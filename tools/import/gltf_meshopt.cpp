// EXT_meshopt_compression: a buffer view's bytes are meshoptimizer's
// encoding of `count` elements of `byteStride` bytes, somewhere in another
// buffer; the view's own buffer is a fallback that may hold nothing.
#include <meshoptimizer.h>
#include <tiny_gltf.h>

#include "import/gltf_compressed.h"

namespace {

// Replaces each compressed buffer view's data with decoded bytes while the view keeps its index,
// so whatever names the view needs no change. For each view the extension object is first checked
// into an Encoded, then the size it decodes to is held against the view's length and a budget
// shared by all views, and only then is memory allocated and meshoptimizer called. The result goes
// to the model as a decoded buffer and the view is pointed at it. The first failure ends the walk
// with a reason, and views before it stay rewritten.
constexpr const char* kMeshopt = "EXT_meshopt_compression";

enum class Mode { Attributes, Triangles, Indices };
enum class Filter { None, Octahedral, Quaternion, Exponential };

// size is the length of the encoded bytes; the decoded length is count times stride.
struct Encoded {
    const unsigned char* bytes = nullptr;
    size_t size = 0;
    uint64_t count = 0, stride = 0;
    Mode mode = Mode::Attributes;
    Filter filter = Filter::None;
};

// False for a missing key and for a value that is not a string alike, with out left as it was. An
// optional key therefore needs its own Has test, and keeps the default its caller put in out.
bool stringOf(const tinygltf::Value& object, const std::string& key, std::string& out) {
    if (!object.Has(key)) return false;
    const tinygltf::Value& value = object.Get(key);
    if (!value.IsString()) return false;
    out = value.Get<std::string>();
    return true;
}

// The extension object checked: the numbers in range, the stride one the
// mode and filter take (meshoptimizer asserts on any other).
bool readEncoded(const tinygltf::Model& model, const tinygltf::Value& ext, const std::string& what, Encoded& out,
                 std::string& reason) {
    if (!ext.IsObject()) {
        reason = what + " is not an object";
        return false;
    }
    int64_t buffer = 0, offset = 0, length = 0, stride = 0, count = 0;
    if (!extensionInteger(ext, "buffer", 0, INT32_MAX, 0, true, what, buffer, reason) ||
        !extensionInteger(ext, "byteOffset", 0, INT64_C(1) << 40, 0, false, what, offset, reason) ||
        !extensionInteger(ext, "byteLength", 0, INT64_C(1) << 40, 0, true, what, length, reason) ||
        !extensionInteger(ext, "byteStride", 1, 256, 0, true, what, stride, reason) ||
        !extensionInteger(ext, "count", 1, UINT32_MAX, 0, true, what, count, reason))
        return false;
    std::string mode, filter = "NONE";
    if (!stringOf(ext, "mode", mode)) {
        reason = what + " has no mode";
        return false;
    }
    if (ext.Has("filter") && !stringOf(ext, "filter", filter)) {
        reason = what + "'s filter is not a string";
        return false;
    }
    out.count = static_cast<uint64_t>(count);
    out.stride = static_cast<uint64_t>(stride);
    out.size = static_cast<size_t>(length);
    // A stride or count that fails its mode's test falls to the last branch, as an unknown mode
    // does: ATTRIBUTES with stride 6, or TRIANGLES with count 10, is refused there. INDICES takes
    // any count.
    if (mode == "ATTRIBUTES" && stride % 4 == 0) {
        out.mode = Mode::Attributes;
    } else if ((mode == "TRIANGLES" && count % 3 == 0) || mode == "INDICES") {
        out.mode = mode == "TRIANGLES" ? Mode::Triangles : Mode::Indices;
        if (stride != 2 && stride != 4) {
            reason = what + " has indices of " + std::to_string(stride) + " bytes";
            return false;
        }
    } else {
        reason = what + " has mode " + mode + " with stride " + std::to_string(stride) + " and count " +
                 std::to_string(count) + ", which do not go together";
        return false;
    }
    if (filter == "NONE") {
        out.filter = Filter::None;
    } else if (out.mode == Mode::Attributes && filter == "OCTAHEDRAL" && (stride == 4 || stride == 8)) {
        out.filter = Filter::Octahedral;
    } else if (out.mode == Mode::Attributes && filter == "QUATERNION" && stride == 8) {
        out.filter = Filter::Quaternion;
    } else if (out.mode == Mode::Attributes && filter == "EXPONENTIAL") {
        // No stride test is needed here: Attributes mode was only set for a multiple of four.
        out.filter = Filter::Exponential;
    } else {
        reason = what + " has filter " + filter + ", which does not go with its mode and stride";
        return false;
    }
    return bufferRange(model, buffer, static_cast<uint64_t>(offset), static_cast<uint64_t>(length), what,
                       out.bytes, reason);
}

// out must already hold count times stride bytes, as the decoders write through its pointer and
// cannot grow it.
bool decodeInto(const Encoded& e, std::vector<unsigned char>& out) {
    const size_t count = static_cast<size_t>(e.count), stride = static_cast<size_t>(e.stride);
    int result = -1;
    switch (e.mode) {
        case Mode::Attributes:
            result = meshopt_decodeVertexBuffer(out.data(), count, stride, e.bytes, e.size);
            break;
        case Mode::Triangles:
            result = meshopt_decodeIndexBuffer(out.data(), count, stride, e.bytes, e.size);
            break;
        case Mode::Indices:
            result = meshopt_decodeIndexSequence(out.data(), count, stride, e.bytes, e.size);
            break;
    }
    // The filters rewrite out in place and report no failure, so they run only over data that
    // decoded in full.
    if (result != 0) return false;
    switch (e.filter) {
        case Filter::None:
            break;
        case Filter::Octahedral:
            meshopt_decodeFilterOct(out.data(), count, stride);
            break;
        case Filter::Quaternion:
            meshopt_decodeFilterQuat(out.data(), count, stride);
            break;
        case Filter::Exponential:
            meshopt_decodeFilterExp(out.data(), count, stride);
            break;
    }
    return true;
}

}  // namespace

bool decodeMeshoptViews(tinygltf::Model& model, uint64_t& budget, std::string& reason) {
    for (size_t v = 0; v < model.bufferViews.size(); ++v) {
        const auto found = model.bufferViews[v].extensions.find(kMeshopt);
        if (found == model.bufferViews[v].extensions.end()) continue;
        const std::string what = "buffer view " + std::to_string(v) + "'s " + kMeshopt;
        Encoded encoded;
        if (!readEncoded(model, found->second, what, encoded, reason)) return false;
        const uint64_t decodedSize = encoded.count * encoded.stride;  // below 2^40: no wrap
        // The view keeps its byteLength, so the decoded bytes must fill it exactly: 100 elements
        // of 12 bytes need a view of 1200.
        if (decodedSize != model.bufferViews[v].byteLength) {
            reason = what + " decodes to " + std::to_string(decodedSize) + " bytes for a view of " +
                     std::to_string(model.bufferViews[v].byteLength);
            return false;
        }
        // Tested before the allocation, because count and stride are the file's own claims and a
        // few encoded bytes may claim gigabytes. It also keeps the subtraction below from
        // wrapping.
        if (decodedSize > budget) {
            reason = what + " decodes to more data than the reader accepts";
            return false;
        }
        budget -= decodedSize;
        std::vector<unsigned char> decoded(static_cast<size_t>(decodedSize));
        if (!decodeInto(encoded, decoded)) {
            reason = what + " cannot be decoded (its data is damaged or shorter than it says)";
            return false;
        }
        tinygltf::BufferView& view = model.bufferViews[v];
        view.buffer = appendDecodedBuffer(model, std::move(decoded));
        // The decoded bytes start their buffer, so an offset meant for the fallback buffer would
        // now point to the wrong place.
        view.byteOffset = 0;
    }
    return true;
}
