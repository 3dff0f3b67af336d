#include "import/gltf_accessors.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/byte_range.h"

namespace {

// An accessor with no buffer view is all zeros: it costs nothing in the file,
// so its size is bounded apart from every other count.
constexpr size_t kMaxZeroNumbers = 1000000;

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

// One stored number of type T; a normalised integer as the fraction it stands
// for, a signed one clamped at -1 as glTF says (its lowest value is one step
// below -1).
template <typename T>
double storedNumber(const unsigned char* p, bool normalized) {
    T v;
    std::memcpy(&v, p, sizeof v);
    if (!normalized) return v;
    const double fraction = v / static_cast<double>(std::numeric_limits<T>::max());
    return std::is_signed<T>::value ? std::max(fraction, -1.0) : fraction;
}

double readComponent(const unsigned char* p, int componentType, bool normalized) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
            return storedNumber<int8_t>(p, normalized);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return storedNumber<uint8_t>(p, normalized);
        case TINYGLTF_COMPONENT_TYPE_SHORT:
            return storedNumber<int16_t>(p, normalized);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return storedNumber<uint16_t>(p, normalized);
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            return storedNumber<uint32_t>(p, false);  // glTF normalises no 32-bit integer
        default:
            return storedNumber<float>(p, false);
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
                 GltfAccessorValues& out, std::string& reason) {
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

}  // namespace

int gltfComponentCount(int type) {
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
            return 0;
    }
}

bool readGltfAccessor(const tinygltf::Model& model, int index, const std::string& what,
                      std::initializer_list<int> types, size_t maxCount, GltfAccessorValues& out,
                      std::string& reason) {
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
    const int components = gltfComponentCount(a.type);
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
