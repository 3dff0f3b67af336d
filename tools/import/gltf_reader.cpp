#include "import/gltf_reader.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "import/gltf_animations.h"
#include "import/gltf_compressed.h"
#include "import/gltf_hierarchy.h"
#include "import/gltf_meshes.h"
#include "import/gltf_reading.h"
#include "import/source_file.h"

namespace {

constexpr int kMaxJsonDepth = 64;  // tinygltf reads nested extras recursively

// so each is a regular file of bounded size and no path is expanded by a shell.

bool fileExists(const std::string& path, void*) { return isRegularSourceFile(path); }

std::string expandNothing(const std::string& path, void*) { return path; }

// Appends to `err`, which may be null, so earlier messages from the same parse survive. `out` is
// replaced only once the file was read; on failure it keeps what it held.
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
    // Returning true with the image left empty lets parsing go on; readImage later finds the bytes
    // through bufferView, after its own range check.
    if (image->bufferView >= 0) return true;
    if (size > 0) image->image.assign(bytes, bytes + size);
    image->as_is = true;
    return true;
}

// Greatest nesting of arrays and objects in JSON text, strings skipped; stops
// counting once past the limit.
int jsonDepth(const char* text, size_t size) {
    // For example {"a":[1,{}]} opens three levels before it closes one, so it gives 3. The text
    // need not be valid JSON: this only counts brackets, and tinygltf judges the syntax
    // afterwards.
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (inString) {
            // The escaped character is skipped along with the backslash, so an escaped quote does
            // not end the string and an escaped backslash does not hide the quote after it.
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
    // Searches again from the start after each erase, because joining the two halves can form a
    // new occurrence. An empty `what` would match forever, hence the early return.
    auto erase = [&](const std::string& what) {
        if (what.empty()) return;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what)) text.erase(at, what.size());
    };
    // A path with a slash in it begins with the folder, so the path goes first: removing the
    // folder first would leave the file name behind.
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

// Where the JSON is: all of a .gltf, the first chunk of a .glb.
struct GltfJson {
    bool binary = false;
    const char* text = nullptr;
    size_t size = 0;
};

// A .glb's header and chunk lengths checked against the file (tinygltf
// copies the chunks by what they say), or a .gltf's first character checked
// to open a JSON object.
bool locateJson(const FileBytes& bytes, GltfJson& json, std::string& reason) {
    const char* text = reinterpret_cast<const char*>(bytes.data.get());
    json = {bytes.size >= 4 && std::memcmp(text, "glTF", 4) == 0, text, bytes.size};
    if (!json.binary) {
        size_t start = 0;
        if (bytes.size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) start = 3;
        while (start < bytes.size && std::strchr(" \t\r\n", text[start]) && text[start]) ++start;
        if (start >= bytes.size || text[start] != '{') {
            reason = "is not a glTF file";
            return false;
        }
        return true;
    }
    if (bytes.size < 20) {
        reason = "is truncated (a glTF binary header is 20 bytes)";
        return false;
    }
    uint32_t version = 0, length = 0, total = 0;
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
    json.text = text + 20;
    json.size = length;
    return true;
}

// The model as tinygltf reads it, compressed data decoded. Compressed files:
// what tinygltf would refuse is taken out of the JSON first and put back,
// decoded, once it has read the rest.
bool loadModel(const std::string& path, const FileBytes& bytes, const GltfJson& json, tinygltf::Model& model,
               ImportCharacter& character, std::string& reason) {
    CompressedGltfJson compressed;
    if (!prepareCompressedJson(json.text, json.size, compressed, reason)) return false;
    std::vector<unsigned char> rewritten;
    if (compressed.changed) {
        if (json.binary)
            rewritten = replaceGlbJson(bytes.data.get(), bytes.size, static_cast<uint32_t>(json.size), compressed.json);
        else
            rewritten.assign(compressed.json.begin(), compressed.json.end());
    }
    const unsigned char* data = compressed.changed ? rewritten.data() : bytes.data.get();
    const size_t dataSize = compressed.changed ? rewritten.size() : bytes.size;

    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    tinygltf::TinyGLTF loader;
    tinygltf::FsCallbacks fs{&fileExists, &expandNothing, &readWholeFile, &writeNothing, nullptr};
    loader.SetFsCallbacks(fs);
    loader.SetImageLoader(&keepImageEncoded, nullptr);
    std::string error, warning;
    bool loaded = false;
    // tinygltf reaches some of a file's parts with at(), which throws where
    // a part names one the file lacks (found by fuzzing a binary file whose
    // views name a buffer it does not have); the exception ends here, as a
    // refusal, and goes no further into our code.
    try {
        loaded = json.binary ? loader.LoadBinaryFromMemory(&model, &error, &warning, data,
                                                           static_cast<unsigned int>(dataSize), folder)
                             : loader.LoadASCIIFromString(&model, &error, &warning, reinterpret_cast<const char*>(data),
                                                          static_cast<unsigned int>(dataSize), folder);
    } catch (const std::exception&) {
        reason = "is not a valid glTF file: one of its parts names a part it does not have";
        return false;
    }
    if (!loaded) {
        reason = "is not a valid glTF file: " + tinygltfMessage(error.empty() ? warning : error, path, folder);
        return false;
    }
    if (!warning.empty()) character.warnings.push_back("tinygltf: " + tinygltfMessage(warning, path, folder));
    if (!model.asset.version.empty() && model.asset.version[0] != '2') {
        reason = "is glTF version " + model.asset.version + ", not 2";
        return false;
    }
    return decodeCompressedData(model, compressed, reason);
}

// Extensions the file cannot be read without, but these: quantized
// attributes are read as the accessors say, and a texture transform or a
// material extension changes only the look (a warning says so).
bool checkRequiredExtensions(const tinygltf::Model& model, std::string& reason) {
    for (const std::string& extension : model.extensionsRequired) {
        if (extension == "KHR_mesh_quantization" || extension == "KHR_texture_transform" ||
            extension == "KHR_draco_mesh_compression" || extension == "EXT_meshopt_compression" ||
            extension.rfind("KHR_materials_", 0) == 0)
            continue;
        reason = "requires the extension " + extension + ", which the reader cannot read";
        return false;
    }
    return true;
}

// Notes and warnings on what the character does not carry, and what was read.
void reportTheRest(GltfReading& r) {
    const tinygltf::Model& model = r.model;
    for (const std::string& extension : model.extensionsUsed) {
        if (extension == "KHR_mesh_quantization")
            r.out.notes.push_back("quantized attributes (KHR_mesh_quantization) read as their values");
        else if (extension == "KHR_texture_transform")
            r.out.notes.push_back("texture transforms (KHR_texture_transform) applied to the texture coordinates");
        else if (extension == "KHR_draco_mesh_compression" || extension == "EXT_meshopt_compression")
            r.out.notes.push_back("compressed data (" + extension + ") decoded");
        else
            r.out.warnings.push_back("the file uses the extension " + extension + ", which the reader ignores");
    }
    if (!model.cameras.empty())
        r.out.notes.push_back(std::to_string(model.cameras.size()) + " camera(s) not read");
    if (model.animations.empty()) r.out.notes.push_back("the file has no animations");
    bool otherTextures = false;
    for (const auto& used : r.materialOf) {
        const tinygltf::Material& m = model.materials[static_cast<size_t>(used.first)];
        if (m.normalTexture.index >= 0 || m.occlusionTexture.index >= 0 || m.emissiveTexture.index >= 0 ||
            m.pbrMetallicRoughness.metallicRoughnessTexture.index >= 0)
            otherTextures = true;
    }
    if (otherTextures)
        r.out.notes.push_back("normal, occlusion, emissive and metallic-roughness textures are not read");
    r.out.notes.push_back("read " + std::to_string(r.out.joints.size()) + " joints, " +
                          std::to_string(r.out.vertices.size()) + " vertices, " +
                          std::to_string(r.out.triangles.size()) + " triangles, " +
                          std::to_string(r.out.clips.size()) + " animations");
}

}  // namespace

bool readGltfCharacter(const std::string& path, const ImportReadOptions&, ImportCharacter& character,
                       std::string& reason) {
    character = ImportCharacter{};
    FileBytes bytes;
    GltfJson json;
    if (!readSourceFile(path, bytes, reason) || !locateJson(bytes, json, reason)) return false;
    if (jsonDepth(json.text, json.size) > kMaxJsonDepth) {
        reason = "nests its JSON deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        return false;
    }
    tinygltf::Model model;
    if (!loadModel(path, bytes, json, model, character, reason)) return false;
    character.format = "glTF";
    // glTF is +Y up, +Z front, in metres (the conversion's --up may say otherwise).
    character.sourceToYUp = kImportIdentity;
    character.metresPerUnit = 1.0;
    GltfReading reading(model, character);
    if (!checkRequiredExtensions(model, reason) || !readGltfHierarchy(reading, reason) ||
        !chooseGltfJoints(reading, reason) || !readGltfMeshes(reading, reason) ||
        !readGltfAnimations(reading, reason)) {
        character = ImportCharacter{};
        return false;
    }
    reportTheRest(reading);
    return true;
}
