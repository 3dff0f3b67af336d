#include "import/assimp_reader.h"

#include <assimp/MemoryIOWrapper.h>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <strings.h>
#include <tinyxml.h>
#include <assimp/DefaultLogger.hpp>
#include <assimp/Importer.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "actors/actor_xml.h"
#include "core/file_bytes.h"
#include "core/xml_markup.h"
#include "import/assimp_scene_reader.h"
#include "import/assimp_child.h"
#include "import/format_sniff.h"
#include "import/source_file.h"

namespace {

constexpr size_t kMaxColladaDepth = 1024;  // XML element nesting: a joint chain far deeper than any rig's
constexpr size_t kMaxColladaAttributes = kMaxXmlAttributes;  // on one element; COLLADA's carry a handful

// One line of assimp's error, without the name it read the file under.
std::string assimpReason(const char* error, const std::string& memoryName) {
    std::string text = error ? error : "";
    const size_t newline = text.find('\n');
    if (newline != std::string::npos) text.resize(newline);
    // Each search starts again from the front. The loop ends because the words put in do not
    // contain the name that is searched for.
    for (size_t at = text.find(memoryName); at != std::string::npos; at = text.find(memoryName))
        text.replace(at, memoryName.size(), "the file");
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    if (text.empty()) text = "no reason given";
    // 157 characters and three dots keep the text at 160 or fewer.
    if (text.size() > 160) text = text.substr(0, 157) + "...";
    return "assimp cannot read it: " + text;
}

// Turns assimp's log on for one read when asked, so that it is quiet otherwise.
class LogScope {
public:
    // on_ records that this object made the logger, not merely that logging was wanted: a logger
    // that already exists is used as it is and is not ended by the destructor.
    explicit LogScope(bool on) : on_(on && Assimp::DefaultLogger::isNullLogger()) {
        if (on_) Assimp::DefaultLogger::create("", Assimp::Logger::VERBOSE, aiDefaultLogStream_STDERR);
    }
    ~LogScope() {
        if (on_) Assimp::DefaultLogger::kill();
    }
    // A copy would carry on_ along and end the logger while the first scope still needs it.
    LogScope(const LogScope&) = delete;
    LogScope& operator=(const LogScope&) = delete;

private:
    bool on_;
};

// The bytes assimp reads: the file's, or its COLLADA text made readable.
struct SourceText {
    const unsigned char* data = nullptr;
    size_t size = 0;
};

// assimp's reading of the checked bytes and ours of its scene.
bool readScene(const SourceText& bytes, const std::string& path, bool keepPivotNodes,
               std::vector<ColladaClip> clips, bool log, ImportCharacter& character, std::string& reason) {
    LogScope logScope(log);
    Assimp::Importer importer;
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, keepPivotNodes);
    // Nodes and bones by the names the artist gave them, not by their ids.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_USE_COLLADA_NAMES, true);
    // A file with no mesh stays one: no stand-in mesh of the node tree.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
    // Every influence is kept: no limit on bones per vertex, no bone removed.
    const unsigned flags = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GenNormals |
                           aiProcess_ValidateDataStructure;
    // Read from the bytes that were checked; the hint picks the reader.
    const char* hint = character.format == "FBX" ? "fbx" : "dae";
    const aiScene* scene = importer.ReadFileFromMemory(bytes.data, bytes.size, flags, hint);
    if (!scene) {
        reason = assimpReason(importer.GetErrorString(), std::string(AI_MEMORYIO_MAGIC_FILENAME) + "." + hint);
        return false;
    }
    assimp_scene::AssimpSceneReader reader(*scene, path, std::move(clips), character);
    return reader.run(reason);
}

// assimp parses untrusted bytes with C++ that 5.2 does not always keep in
// bounds (an FBX can make it free memory twice): the file is read in a child
// process, which hands back what it read. When no child can be started the
// file is read here.
bool readInAChild(const SourceText& bytes, const std::string& path, const ImportReadOptions& options,
                  bool keepPivotNodes, std::vector<ColladaClip> clips, ImportCharacter& character,
                  std::string& reason) {
    const ChildLimits limits = assimpChildLimits(bytes.size, options.verbose);
    const ChildOutcome outcome = runInAChild(limits, [&] {
        std::string why;
        const bool read = readScene(bytes, path, keepPivotNodes, clips, options.verbose, character, why);
        return assimpChildAnswer(read, character, why);
    });
    if (outcome.end == ChildEnd::NotStarted)
        return readScene(bytes, path, keepPivotNodes, std::move(clips), false, character, reason);
    if (outcome.end != ChildEnd::Answered) {
        reason = assimpChildFailure(outcome, limits);
        return false;
    }
    return takeAssimpChildAnswer(outcome.answer, character, reason);
}

}  // namespace

const char* assimpFormatOf(const unsigned char* bytes, size_t size, const std::string& path) {
    const std::string head(reinterpret_cast<const char*>(bytes), std::min(size, kSniffedBytes));
    switch (sniffBytes(head, path)) {
        case InputFormat::FbxBinary:
        case InputFormat::FbxAscii: return "FBX";
        case InputFormat::Collada: return "COLLADA";
        default: return "";
    }
}

bool checkColladaText(const unsigned char* bytes, size_t size, ColladaText& collada, std::vector<ColladaClip>& clips,
                      std::string& reason) {
    // Made readable first (UTF-16, a byte-order mark, white space around
    // numbers); every check below and assimp read the result.
    if (!normaliseColladaText(bytes, size, collada, reason)) return false;
    const char* text = collada.utf8.c_str();
    const XmlLimits limits{kMaxColladaDepth, kMaxColladaAttributes};
    const XmlMarkupBounds bounds = xmlMarkupBounds(std::string_view(text, collada.utf8.size()), limits);
    if (bounds.depth > limits.depth) {
        // TinyXML, and assimp after it, would recurse once per level.
        reason = "nests its XML deeper than " + std::to_string(kMaxColladaDepth) + " levels";
        return false;
    }
    if (bounds.attributes > limits.attributes) {
        // TinyXML compares each attribute with all earlier ones.
        reason = "has an XML element of more than " + std::to_string(kMaxColladaAttributes) + " attributes";
        return false;
    }
    // The same guarded parse as the viewer's: the encoding chosen so no
    // byte hides markup from the scan or reads past the end.
    TiXmlDocument doc;
    const bool parsed = parseXmlText(doc, text, collada.utf8.size(), limits);
    const TiXmlElement* root = doc.RootElement();
    if (!parsed || !root) {
        reason = std::string("not well-formed XML: ") + doc.ErrorDesc();
        return false;
    }
    if (!checkColladaDocument(root, reason)) return false;
    clips = colladaClips(root);
    return true;
}

bool readAssimpCharacterWithPivotNodes(const std::string& path, const ImportReadOptions& options, bool keepPivotNodes,
                                       ImportCharacter& character, std::string& reason) {
    character = ImportCharacter{};
    FileBytes bytes;
    if (!readSourceFile(path, bytes, reason)) return false;
    if (bytes.size == 0) {
        reason = "the file is empty";
        return false;
    }
    // dravik-import's own sniffing, so XML named .dae whose <COLLADA> lies
    // past the bytes looked at (a long comment first) is COLLADA here too.
    const char* format = assimpFormatOf(bytes.data.get(), bytes.size, path);
    if (!*format) {
        reason = "neither FBX nor COLLADA";
        return false;
    }
    character.format = format;

    // COLLADA is read here too: for the checks assimp leaves out and for the
    // animation clips it merges.
    std::vector<ColladaClip> clips;
    SourceText source{bytes.data.get(), bytes.size};
    ColladaText collada;
    if (character.format == "COLLADA") {
        if (!checkColladaText(bytes.data.get(), bytes.size, collada, clips, reason)) return false;
        character.notes.insert(character.notes.end(), collada.notes.begin(), collada.notes.end());
        source = {reinterpret_cast<const unsigned char*>(collada.utf8.c_str()), collada.utf8.size()};
    }
    return readInAChild(source, path, options, keepPivotNodes, std::move(clips), character, reason);
}

// The usual entry point: assimp merges the pivot nodes, so the joints come straight from the named
// nodes.
bool readAssimpCharacter(const std::string& path, const ImportReadOptions& options, ImportCharacter& character,
                         std::string& reason) {
    return readAssimpCharacterWithPivotNodes(path, options, false, character, reason);
}
