// Compressed glTF: KHR_draco_mesh_compression (primitives) and
// EXT_meshopt_compression (buffer views), decoded into plain buffers before
// the reader looks at the model, so every accessor is then read, and
// checked, as any other.
//
// tinygltf 2.7 refuses two things such files hold as glTF allows them: the
// index accessor of a Draco primitive has no buffer view, and meshopt's
// fallback buffer has no data (no "uri"). `prepareCompressedJson` takes both
// out of the JSON before tinygltf parses it and remembers them;
// `decodeCompressedData` puts them back once the model is loaded and decodes.
//
// Every decoded view goes into a new buffer of the model; the accessors and
// views are re-pointed at it. The input is untrusted: counts and strides are
// checked before anything is allocated, and what a decoder returns is
// checked against the accessors that describe it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tinygltf {
class Model;
class Value;
}

// All decoded data together may not pass this (the whole source file is at
// most 1 GiB, and a decoder can inflate it several times).
constexpr uint64_t kMaxDecodedGltfBytes = uint64_t(1) << 30;

struct CompressedGltfJson {
    bool changed = false;  // json below differs from the file's
    std::string json;      // when changed: the JSON to parse instead
    struct DracoIndices {
        int mesh = 0, primitive = 0, accessor = -1;
    };
    std::vector<DracoIndices> dracoIndices;  // taken out of compressed primitives
    std::vector<int> fallbackBuffers;        // buffers without data, given a stand-in
};

// Looks for the two things above in the file's JSON (cheaply: a file naming
// neither extension is not parsed here). False, with a reason, when the JSON
// cannot be parsed.
bool prepareCompressedJson(const char* json, size_t size, CompressedGltfJson& out, std::string& reason);

// A .glb whose JSON chunk is `json`, its other chunks those of `glb` (whose
// JSON chunk is `oldJsonLength` bytes from offset 20; already checked).
std::vector<unsigned char> replaceGlbJson(const unsigned char* glb, size_t size, uint32_t oldJsonLength,
                                          const std::string& json);

// Puts back what prepareCompressedJson took out, then decodes every meshopt
// view and every Draco primitive. False, with a reason naming the view or
// primitive, on anything lying or broken.
bool decodeCompressedData(tinygltf::Model& model, const CompressedGltfJson& taken, std::string& reason);

// The decoders themselves (gltf_draco.cpp, gltf_meshopt.cpp); `budget` is
// what may still be decoded, in bytes, and shrinks by what each writes.
bool decodeMeshoptViews(tinygltf::Model& model, uint64_t& budget, std::string& reason);
bool decodeDracoPrimitives(tinygltf::Model& model, uint64_t& budget, std::string& reason);

// --- shared by the decoders ---------------------------------------------------

// The integer `key` of an extension object, within [low, high]; `fallback`
// when absent and not required. False, with a reason naming `what`, when it is
// not an integer in range.
bool extensionInteger(const tinygltf::Value& object, const std::string& key, int64_t low, int64_t high,
                      int64_t fallback, bool required, const std::string& what, int64_t& out, std::string& reason);

// The bytes of buffer view `view` (or of a range of buffer `buffer`), checked
// against the buffer that holds them.
bool bufferRange(const tinygltf::Model& model, int64_t buffer, uint64_t offset, uint64_t length,
                 const std::string& what, const unsigned char*& bytes, std::string& reason);
bool bufferViewBytes(const tinygltf::Model& model, int64_t view, const std::string& what,
                     const unsigned char*& bytes, size_t& size, std::string& reason);

// Adds a buffer holding `bytes` to the model; its index.
int appendDecodedBuffer(tinygltf::Model& model, std::vector<unsigned char> bytes);
