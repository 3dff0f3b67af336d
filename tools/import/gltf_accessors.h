// glTF accessors read as numbers, with every offset, count and stride checked
// against the bytes that are there (in 64 bits, so a length that wraps around
// is refused too) before anything is allocated: dense ones, sparse ones
// (their replacements written over the dense values or zeros) and quantized
// ones (normalised integers read as the fractions they stand for).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace tinygltf {
class Model;
}

struct GltfAccessorValues {
    std::vector<double> values;  // count * components numbers
    size_t count = 0;
    int components = 0;
};

// The numbers in one element of a glTF type (TINYGLTF_TYPE_*): 1 to 4, 16 for
// a 4x4 matrix, 0 for a 2x2 or 3x3 matrix (their columns are padded and
// nothing here reads them) or an unknown type.
int gltfComponentCount(int type);

// Reads accessor `index` as numbers. `what` names it in a refusal; `types`
// lists the accepted glTF types (TINYGLTF_TYPE_*), `maxCount` bounds its
// element count. False, with one line in reason, when it does not exist, is
// of another type, claims more elements or lies about where they are; a
// float that is not finite is refused too.
bool readGltfAccessor(const tinygltf::Model& model, int index, const std::string& what,
                      std::initializer_list<int> types, size_t maxCount, GltfAccessorValues& out,
                      std::string& reason);
