/*
 * Builds the actor and repertoire XML as strings by plain concatenation, without a document tree.
 * Values from the caller pass through one helper that escapes and quotes them, so a name with
 * special characters cannot break the markup.
 */
#include "offline/content_xml.h"

namespace {

std::string attribute(const char* name, const std::string& value) {
    return std::string(name) + "=\"" + xmlEscaped(value) + "\"";
}

}  // namespace

// Works in one pass over the input, so the & of an entity just written is not escaped again: a<b&c
// becomes a&lt;b&amp;c. An apostrophe can stay as it is because attribute values are put in double
// quotes.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string actorXml(const ActorFiles& files) {
    std::string xml = "<?xml version=\"1.0\" ?>\n<actor>\n";
    xml += "  <skeleton " + attribute("name", files.skeleton) + "/>\n";
    xml += "  <repetoire " + attribute("name", files.repertoire) + "/>\n";
    xml += "  <skin " + attribute("name", files.skin) + "/>\n";
    xml += "</actor>\n";
    return xml;
}

std::string repertoireXml(const std::vector<RepertoireEntry>& entries) {
    std::string xml = "<?xml version=\"1.0\" ?>\n<repetoire>\n  <animations>\n";
    for (const RepertoireEntry& entry : entries) {
        xml += "    <anim " + attribute("name", entry.animFile) + ">\n";
        if (!entry.style.empty()) xml += "      <att " + attribute("s", entry.style) + " w=\"1\"/>\n";
        xml += "      <action " + attribute("s", entry.action) + "/>\n";
        xml += "    </anim>\n";
    }
    xml += "  </animations>\n</repetoire>\n";
    return xml;
}
