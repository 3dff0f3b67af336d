// Small glTF files for the reader's tests: the sample files, and a tiny rig
// built with tinygltf and written as a .gltf, which each test changes or
// spoils one way.
#pragma once

#include <tiny_gltf.h>

#include <cstdint>
#include <string>
#include <vector>

#include "import/character.h"

namespace gltf_test {

// The sample file `name` in the test data (CesiumMan, RiggedSimple, ...).
std::string sample(const std::string& name);
// The file read by the reader; a test failure with its reason when refused.
ImportCharacter readOrFail(const std::string& path);
// The file as tinygltf's own loader reads it.
tinygltf::Model loadModel(const std::string& path);
// Whether any of the lines holds `part`.
bool contains(const std::vector<std::string>& lines, const std::string& part);

// The tiny rig's accessors, each in a buffer view of the same index.
enum TinyRigAccessor : int {
    kRigPositions = 0,
    kRigNormals,
    kRigIndices,
    kRigJoints,
    kRigWeights,
    kRigInverseBinds,
    kRigTimes,
    kRigRotations,
};

// Node 0 carries a one-triangle mesh (four vertices, the last unused)
// skinned to joints 1 (root) and 2; one animation turns joint 2.
tinygltf::Model tinyRig();
// The tiny rig with one morph target (vertex 1 up by a half, vertex 3 out by
// a quarter) whose weight rises from 0 to 1 over the clip. `sparse`: the
// target, the rotation keys and the positions say the same as sparse
// accessors: the target (accessor 8) as two replacements of zeros (byte
// indices in buffer view 8, values in view 9), the keys as replacements of
// every element (32-bit indices) and the positions as one replacement of a
// wrong stored vertex (16-bit index).
tinygltf::Model morphRig(bool sparse);

// An accessor of `count` elements over `size` bytes of data, in a buffer view
// of its own at the end of buffer 0; its index.
int addAccessor(tinygltf::Model& m, const void* data, size_t size, int componentType, int type, size_t count);
// Float number `number` of accessor `accessor` set to `value` in the buffer.
void setFloat(tinygltf::Model& m, int accessor, size_t number, float value);
float bitsToFloat(uint32_t bits);
// An image at `uri` as the base colour texture of a new material of the
// rig's primitive; the image's index.
int addImage(tinygltf::Model& m, const std::string& uri);
// The tiny rig's four corners given texture coordinates, as floats; the
// accessor's index.
int addCornerTexCoords(tinygltf::Model& m);

// The model written as a .gltf with embedded buffers at `path`; the path.
std::string writeModel(const tinygltf::Model& m, const std::string& path);
void writeText(const std::string& path, const std::string& text);
std::string readText(const std::string& path);
// `from`, which must be there, replaced once by `to`.
void replaceOnce(std::string& text, const std::string& from, const std::string& to);
std::string base64(const std::vector<unsigned char>& bytes);
// A PNG header that claims an image of width by height (no pixels follow).
std::vector<unsigned char> pngHeader(uint32_t width, uint32_t height);

}  // namespace gltf_test
