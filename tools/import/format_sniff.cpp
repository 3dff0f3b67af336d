/*
 * Names a file's format from its first bytes. Binary signatures are tried at byte zero, then text
 * markers, some right after any byte-order mark and white space and others anywhere in the head.
 * The extension is consulted only once those fail. sniffFormat reads the head from disk and leaves
 * the decision to sniffBytes, which opens nothing itself.
 */
#include "import/format_sniff.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "import/collada_text.h"

namespace {

// Lower-cased and without the dot: "Model.DAE" gives "dae". A dot before the last slash belongs to
// a folder, so "run.v2/model" gives "".
std::string extensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Needs at <= s.size(), or compare throws; at the very end it just finds no match.
bool startsWith(const std::string& s, size_t at, const char* prefix) {
    return s.compare(at, std::string(prefix).size(), prefix) == 0;
}

}  // namespace

const char* formatName(InputFormat format) {
    switch (format) {
        case InputFormat::GltfBinary: return "glTF binary";
        case InputFormat::GltfJson: return "glTF";
        case InputFormat::Bvh: return "BVH";
        case InputFormat::FbxBinary: return "FBX binary";
        case InputFormat::FbxAscii: return "FBX ASCII";
        case InputFormat::Collada: return "COLLADA";
        case InputFormat::Unknown: break;
    }
    return "unknown";
}

InputFormat sniffBytes(const std::string& bytes, const std::string& path) {
    // UTF-16 text (COLLADA) is looked at as the UTF-8 it stands for.
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
    const XmlEncoding encoding = xmlEncodingOf(raw, bytes.size());
    const std::string head = encoding == XmlEncoding::Utf16Le || encoding == XmlEncoding::Utf16Be
                                 ? xmlHeadAsUtf8(raw, bytes.size(), bytes.size())
                                 : bytes;
    if (startsWith(head, 0, "glTF")) return InputFormat::GltfBinary;
    if (startsWith(head, 0, "Kaydara FBX Binary")) return InputFormat::FbxBinary;
    // Text formats: skip a byte-order mark and leading white space.
    size_t at = startsWith(head, 0, "\xEF\xBB\xBF") ? 3 : 0;
    while (at < head.size() && std::isspace(static_cast<unsigned char>(head[at]))) ++at;
    if (startsWith(head, at, "HIERARCHY")) return InputFormat::Bvh;
    // Searched for anywhere in the head, because an XML declaration or comments may stand before
    // the root element.
    if (head.find("<COLLADA") != std::string::npos) return InputFormat::Collada;
    if (startsWith(head, at, "; FBX") || head.find("FBXHeaderExtension:") != std::string::npos)
        return InputFormat::FbxAscii;
    const std::string ext = extensionOf(path);
    if (startsWith(head, at, "{")) {
        // An opening brace fits any JSON file, so the key glTF requires has to be there too.
        if (head.find("\"asset\"") != std::string::npos) return InputFormat::GltfJson;
        if (ext == "gltf") return InputFormat::GltfJson;  // "asset" beyond the bytes looked at
    }
    // A lone "<" fits any XML, so here the extension decides.
    if (startsWith(head, at, "<") && ext == "dae") return InputFormat::Collada;
    return InputFormat::Unknown;
}

bool sniffFormat(const std::string& path, InputFormat& format, std::string& reason) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        reason = "cannot open the file";
        return false;
    }
    // Tested before opening, since fopen on a named pipe could block waiting for a writer.
    if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        reason = "cannot open the file";
        return false;
    }
    std::string head(kSniffedBytes, '\0');
    // Cut to what was read, so a short file is not judged with padding zeros behind it.
    head.resize(std::fread(&head[0], 1, kSniffedBytes, f));
    std::fclose(f);
    if (head.empty()) {
        reason = "the file is empty";
        return false;
    }
    format = sniffBytes(head, path);
    return true;
}
