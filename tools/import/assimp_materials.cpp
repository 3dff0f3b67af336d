// The materials of an assimp scene and their base colour textures: embedded
// in the file (compressed, or as assimp's texels) or beside it. A texture
// that is not there, too large or undecodable beside the file leaves its
// material's base colour alone; an embedded one like it refuses the file.
#include <algorithm>
#include <climits>
#include <cmath>

#include "core/file_bytes.h"
#include "core/message_text.h"
#include "import/assimp_scene_reader.h"
#include "import/image_decode.h"
#include "import/import_limits.h"
#include "import/source_file.h"

namespace assimp_scene {

namespace {

// What one texture may cost. A real character's are far below these; a file
// above them is refused before its contents are copied.
constexpr size_t kMaxImageFileBytes = size_t(256) << 20;
// decodeImage gets the same limit, so compressed images and raw texels answer to one side length.
constexpr int kMaxImageSide = 16384;

// Past the reader's side or the conversion's pixel count, which it would
// refuse after the pixels were decoded.
bool tooLarge(long long width, long long height) {
    // The product is reached only when both sides are within kMaxImageSide, so it cannot overflow
    // however large the sizes the file claims.
    return width > kMaxImageSide || height > kMaxImageSide ||
           width * height > static_cast<long long>(import_limits::kMaxImagePixels);
}

const std::string kTooLarge = "larger than " + std::to_string(kMaxImageSide) + " pixels a side or " +
                              std::to_string(import_limits::kMaxImagePixels) + " pixels in all";

// Splits at '/' alone: "models/hero.fbx" gives "models" and a bare "hero.fbx" gives ".". For
// "/hero.fbx" the result is empty, which still works because callers add "/" before the name.
std::string fileDirectory(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Accepts both separators, since the path may come from another system: "C:\art\skin.png" gives
// "skin.png".
std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string materialLabel(const std::string& materialName) { return "material " + quotedLine(materialName); }

}  // namespace

// Records the new index under the reference as the material wrote it, so a later material with the
// same reference shares the image instead of reading it again.
int AssimpSceneReader::addImage(const std::string& file, ImportImage image) {
    out_.images.push_back(std::move(image));
    return imageOf_[file] = static_cast<int>(out_.images.size() - 1);
}

// A return of -1 here comes with failed set and a reason, and nothing is cached because the import
// stops. A height of zero is assimp's mark for a compressed image, whose mWidth is then a byte
// count and not a side.
int AssimpSceneReader::readEmbeddedTexture(const aiTexture& embedded, const std::string& file,
                                           const std::string& materialName, std::string& reason, bool& failed) {
    if (embedded.mHeight != 0) {
        // Uncompressed: mWidth x mHeight of assimp's texels.
        if (!embedded.pcData || tooLarge(embedded.mWidth, embedded.mHeight)) {
            reason = materialLabel(materialName) + ": its embedded texture is empty or too large";
            failed = true;
            return -1;
        }
        ImportImage image;
        image.width = static_cast<int>(embedded.mWidth);
        image.height = static_cast<int>(embedded.mHeight);
        // Four bytes a texel: a 2 x 3 image takes 24, and its last texel, i = 5, fills bytes 20 to
        // 23. The cast keeps the product in size_t.
        image.rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
        for (size_t i = 0; i < static_cast<size_t>(image.width) * image.height; ++i) {
            const aiTexel& t = embedded.pcData[i];
            // Copied by member, as aiTexel lies in memory as b, g, r, a and a block copy would
            // swap red and blue.
            image.rgba[4 * i + 0] = t.r;
            image.rgba[4 * i + 1] = t.g;
            image.rgba[4 * i + 2] = t.b;
            image.rgba[4 * i + 3] = t.a;
        }
        return addImage(file, std::move(image));
    }
    // Compressed: mWidth bytes of a PNG, JPEG, ... file.
    if (!embedded.pcData || embedded.mWidth == 0 || embedded.mWidth > kMaxImageFileBytes ||
        embedded.mWidth > static_cast<unsigned>(INT32_MAX)) {
        reason = materialLabel(materialName) + ": its embedded texture is empty or too large";
        failed = true;
        return -1;
    }
    ImportImage image;
    const ImageDecode decode = decodeImage(reinterpret_cast<const unsigned char*>(embedded.pcData), embedded.mWidth,
                                           kMaxImageSide, image);
    if (decode.fault != ImageFault::None) {
        reason = materialLabel(materialName) + ": its embedded texture " +
                 (decode.fault == ImageFault::TooLarge ? "is " + kTooLarge : "cannot be decoded (" + decode.why + ")");
        failed = true;
        return -1;
    }
    return addImage(file, std::move(image));
}

// Has no way to refuse the import: each failure adds a warning and returns -1, which the material
// keeps as its image.
int AssimpSceneReader::readTextureBeside(const std::string& file, const std::string& materialName) {
    // A file beside the model: as written relative to it, or by its bare
    // name there (exporters often write the artist's absolute path).
    std::string name = file;
    // Backslashes become slashes so that a Windows path splits here too. For "models/hero.fbx",
    // the reference "tex\skin.png" is tried as "models/tex/skin.png", then as "models/skin.png".
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::string dir = fileDirectory(path_);
    std::vector<std::string> candidates;
    // A path from the root is not tried as written; only its bare name is looked for beside the
    // model.
    if (!name.empty() && name[0] != '/') candidates.push_back(dir + "/" + name);
    candidates.push_back(dir + "/" + baseName(name));
    FileBytes bytes;
    bool found = false;
    // The first candidate that can be read wins. If it then fails to decode, the other one is not
    // tried.
    for (const std::string& c : candidates)
        if (isRegularSourceFile(c) && readFileBytes(c, bytes, kMaxImageFileBytes)) {  // a pipe would wait
            found = true;
            break;
        }
    const std::string texture = materialLabel(materialName) + ": texture \"" + baseName(name) + "\"";
    if (!found) {
        out_.warnings.push_back(texture + " not found beside the file; its base colour alone is used");
        // The miss is cached as well, so other materials with this reference neither search again
        // nor repeat the warning.
        return imageOf_[file] = -1;
    }
    ImportImage image;
    const ImageDecode decode = decodeImage(bytes.data.get(), bytes.size, kMaxImageSide, image);
    if (decode.fault != ImageFault::None) {
        out_.warnings.push_back(texture + " " +
                                (decode.fault == ImageFault::TooLarge ? "is " + kTooLarge
                                                                      : "cannot be decoded (" + decode.why + ")") +
                                "; its base colour alone is used");
        return imageOf_[file] = -1;
    }
    return addImage(file, std::move(image));
}

// Looks in the cache, then in the scene, then on disk. Since -1 also means a texture that was
// merely left out, the caller must test failed to know that the import is refused.
int AssimpSceneReader::readTexture(const std::string& file, const std::string& materialName, std::string& reason,
                                   bool& failed) {
    failed = false;
    auto cached = imageOf_.find(file);
    if (cached != imageOf_.end()) return cached->second;
    if (const aiTexture* embedded = scene_.GetEmbeddedTexture(file.c_str()))
        return readEmbeddedTexture(*embedded, file, materialName, reason, failed);
    return readTextureBeside(file, materialName);
}

// Converts a material when a mesh first asks for it, so out_.materials holds them in order of use,
// not in the scene's order. An index with no material behind it succeeds with out = -1.
// materialOf_ must already have an entry for each scene material, which readMeshes sees to.
bool AssimpSceneReader::readMaterial(unsigned index, int& out, std::string& reason) {
    out = -1;
    if (index >= scene_.mNumMaterials || !scene_.mMaterials || !scene_.mMaterials[index]) return true;
    if (materialOf_[index] >= 0) {
        out = materialOf_[index];
        return true;
    }
    const aiMaterial& m = *scene_.mMaterials[index];
    ImportMaterial material;
    aiString name;
    if (m.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) material.name = name.C_Str();
    aiColor4D color(1, 1, 1, 1);
    // The base colour key is preferred and diffuse is the fallback. With neither, opacity is not
    // read and the material keeps its default colour.
    if (m.Get(AI_MATKEY_BASE_COLOR, color) == AI_SUCCESS || m.Get(AI_MATKEY_COLOR_DIFFUSE, color) == AI_SUCCESS) {
        float opacity = 1.0f;
        // Opacity scales the alpha already there: 0.5 with an opacity of 0.5 gives 0.25. An
        // opacity that is not finite is ignored, while such a colour refuses the file.
        if (m.Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && std::isfinite(opacity)) color.a *= opacity;
        material.baseColor = {color.r, color.g, color.b, color.a};
        for (float c : material.baseColor)
            if (!std::isfinite(c)) {
                reason = materialLabel(material.name) + " has a colour that is not finite";
                return false;
            }
    }
    aiString texture;
    if (m.GetTexture(aiTextureType_BASE_COLOR, 0, &texture) == AI_SUCCESS ||
        m.GetTexture(aiTextureType_DIFFUSE, 0, &texture) == AI_SUCCESS) {
        bool failed = false;
        material.image = readTexture(texture.C_Str(), material.name, reason, failed);
        if (failed) return false;
    }
    out_.materials.push_back(std::move(material));
    // Recorded only once the material is stored, so a refused one leaves no index behind.
    out = materialOf_[index] = static_cast<int>(out_.materials.size() - 1);
    return true;
}

}  // namespace assimp_scene
