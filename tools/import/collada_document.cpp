/*
 * Works on a COLLADA file's XML tree directly, beside the import through assimp.
 * checkColladaDocument walks the sources first and records how many entries each one offers; the
 * polygon and skin checks then hold their indices against that map, so the source pass has to come
 * before them. The first problem found puts a sentence in `reason` and ends the walk with false.
 * colladaClips follows ids from clip to animation to driven node and hands out node names, while
 * cutChannel trims one channel's keys to a time range.
 */
#include "import/collada_document.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "core/message_text.h"
#include "import/character_pose.h"

namespace {

// The nodes an <animation> and the animations inside it drive, by id.
void collectTargets(const TiXmlElement* animation, std::set<std::string>& out) {
    for (const TiXmlElement* e = animation->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const std::string tag = e->ValueStr();
        if (tag == "channel") {
            const char* target = e->Attribute("target");
            if (!target) continue;
            const std::string t = target;
            // The node id is what stands before the first slash, dot or bracket:
            // "Hips/rotateX.ANGLE" gives "Hips". With none of them find_first_of returns npos and
            // the whole target is taken.
            out.insert(t.substr(0, t.find_first_of("/.(")));
        } else if (tag == "animation") {
            // The result is a set, so a node driven by several channels, at whatever depth, is
            // listed once.
            collectTargets(e, out);
        }
    }
}

// Every <animation> below parent, by id.
void indexAnimations(const TiXmlElement* parent, std::map<std::string, const TiXmlElement*>& byId) {
    for (const TiXmlElement* e = parent->FirstChildElement("animation"); e; e = e->NextSiblingElement("animation")) {
        // emplace keeps the first animation of a repeated id. One without an id cannot be named by
        // a clip, but the recursion still reaches the animations inside it.
        if (const char* id = e->Attribute("id")) byId.emplace(id, e);
        indexAnimations(e, byId);
    }
}

// COLLADA node ids to the names assimp gives the nodes (their name
// attribute, else their id).
void collectNodeNames(const TiXmlElement* parent, std::map<std::string, std::string>& out) {
    for (const TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (e->ValueStr() == "node") {
            const char* id = e->Attribute("id");
            const char* name = e->Attribute("name");
            // Keyed by id because channel targets use ids; the first of a repeated id stays. A
            // node without an id is left out, as no target could name it.
            if (id) out.emplace(id, name ? name : id);
        }
        // Descends through every element and not just nodes, so it can start at the document root
        // and still reach nodes deep in the scene libraries.
        collectNodeNames(e, out);
    }
}

// The whitespace-separated words of an element's text.
std::vector<std::string> words(const TiXmlElement* e) {
    // A missing element or one without text gives an empty list, so callers pass
    // FirstChildElement's result straight in and let their count comparisons decide.
    std::vector<std::string> out;
    const char* text = e ? e->GetText() : nullptr;
    if (!text) return out;
    std::istringstream in(text);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// A whole word as a decimal integer.
bool parseIndex(const std::string& word, long long& out) {
    char* end = nullptr;
    out = std::strtoll(word.c_str(), &end, 10);
    // strtoll stops at the first character it cannot use, so ending on the terminator means the
    // whole word was read: "12" passes, "12a" and "1.5" do not. An empty word would also end on
    // the terminator, hence the last test. Overflow comes back clamped and still counts as read;
    // ranges are the callers' business.
    return end && *end == 0 && !word.empty();
}

// The positions a COLLADA geometry has (its <vertices> POSITION source's
// accessor count), or -1 when it cannot be found.
long long colladaPositionCount(const TiXmlElement* root, const char* url) {
    // Returning -1 switches the caller's test off: checkColladaSkin asks whether the declared
    // weight lists are fewer than this, and a declared count that got that far is at least 0.
    if (!url || url[0] != '#') return -1;
    for (const TiXmlElement* lib = root->FirstChildElement("library_geometries"); lib;
         lib = lib->NextSiblingElement("library_geometries"))
        for (const TiXmlElement* g = lib->FirstChildElement("geometry"); g; g = g->NextSiblingElement("geometry")) {
            const char* id = g->Attribute("id");
            const TiXmlElement* mesh = g->FirstChildElement("mesh");
            // `url + 1` steps over the '#', leaving the bare id to compare.
            if (!id || std::strcmp(id, url + 1) != 0 || !mesh) continue;
            const TiXmlElement* vertices = mesh->FirstChildElement("vertices");
            if (!vertices) return -1;
            for (const TiXmlElement* in = vertices->FirstChildElement("input"); in;
                 in = in->NextSiblingElement("input")) {
                const char* semantic = in->Attribute("semantic");
                const char* source = in->Attribute("source");
                if (!semantic || std::strcmp(semantic, "POSITION") != 0 || !source || source[0] != '#') continue;
                for (const TiXmlElement* src = mesh->FirstChildElement("source"); src;
                     src = src->NextSiblingElement("source")) {
                    const char* sid = src->Attribute("id");
                    // The source is looked for inside the same mesh, by the id the POSITION input
                    // names.
                    if (!sid || std::strcmp(sid, source + 1) != 0) continue;
                    const TiXmlElement* tc = src->FirstChildElement("technique_common");
                    const TiXmlElement* accessor = tc ? tc->FirstChildElement("accessor") : nullptr;
                    int count = -1;
                    if (accessor && accessor->QueryIntAttribute("count", &count) == TIXML_SUCCESS) return count;
                    return -1;
                }
            }
            return -1;
        }
    return -1;
}

// Every <source> of the document: its array holds the numbers its count
// says, and its accessor reads within them. assimp sizes the array by its
// count and then reads where the accessor points, checking only with an
// assertion that ends the process. Fills entries: source id -> the entries
// its accessor reads.
bool checkColladaSources(const TiXmlElement* parent, std::map<std::string, long long>& entries, std::string& reason) {
    for (const TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (e->ValueStr() != "source") {
            // Sources can sit in meshes, skins and animations alike, so every other element is
            // searched to its full depth. A source itself is not searched for further sources.
            if (!checkColladaSources(e, entries, reason)) return false;
            continue;
        }
        const char* idText = e->Attribute("id");
        // A source without an id is still checked; it is just not recorded in `entries`, since
        // nothing can refer to it.
        const std::string id = idText ? idText : "";
        // Stays -1 when the source has none of the array kinds below.
        long long size = -1;
        for (const char* kind : {"float_array", "Name_array", "IDREF_array", "int_array", "bool_array"}) {
            const TiXmlElement* array = e->FirstChildElement(kind);
            if (!array) continue;
            const long long numbers = static_cast<long long>(words(array).size());
            int count = 0;
            const int got = array->QueryIntAttribute("count", &count);
            if (got == TIXML_WRONG_TYPE) {
                reason = "source " + quotedLine(id) + " has a count that is not a number";
                return false;
            }
            // Without a count attribute the array is as large as the words found in it. Surplus
            // numbers are accepted, but the declared count stays the limit: with count 6 and 8
            // numbers, the accessor may reach 6.
            size = got == TIXML_SUCCESS ? count : numbers;
            if (size < 0 || numbers < size) {
                reason = "source " + quotedLine(id) + " has fewer numbers than its count says";
                return false;
            }
        }
        const TiXmlElement* tc = e->FirstChildElement("technique_common");
        const TiXmlElement* accessor = tc ? tc->FirstChildElement("accessor") : nullptr;
        if (!accessor) {
            // With no accessor to group the numbers, each number of the array counts as one entry.
            if (!id.empty() && size >= 0) entries[id] = size;
            continue;
        }
        // These defaults stand when stride or offset is absent; a missing attribute is accepted
        // for those two, a malformed one is not. The count has to be there.
        int count = 0, stride = 1, offset = 0;
        const bool readable = accessor->QueryIntAttribute("count", &count) == TIXML_SUCCESS &&
                              accessor->QueryIntAttribute("stride", &stride) != TIXML_WRONG_TYPE &&
                              accessor->QueryIntAttribute("offset", &offset) != TIXML_WRONG_TYPE;
        long long components = 0;
        for (const TiXmlElement* param = accessor->FirstChildElement("param"); param;
             param = param->NextSiblingElement("param")) {
            const char* type = param->Attribute("type");
            // Adds up how many numbers one entry takes. A matrix param takes 16 or 9, any other
            // param 1, so X, Y and Z make 3 and a single float4x4 makes 16. The stride may be
            // larger than this sum but not smaller.
            components += type && std::strcmp(type, "float4x4") == 0   ? 16
                          : type && std::strcmp(type, "float3x3") == 0 ? 9
                                                                       : 1;
        }
        // The product is formed in long long so that large counts cannot overflow an int and slip
        // under the limit. For 6 numbers, count 2 with stride 3 reaches exactly 6 and passes;
        // offset 1 makes it 7 and fails. A source without an array has size 0 here, so just an
        // empty accessor at offset 0 gets through.
        if (!readable || count < 0 || stride < 1 || offset < 0 || stride < components ||
            static_cast<long long>(offset) + static_cast<long long>(count) * stride > std::max(size, 0LL)) {
            reason = "source " + quotedLine(id) + " reads past its numbers";
            return false;
        }
        if (!id.empty()) entries[id] = count;
    }
    return true;
}

// A whole word as a count from 0 to most.
bool parseCount(const std::string& word, long long most, long long& out) {
    // Both ends are included. The upper limit also rejects numbers that parseIndex clamped on
    // overflow.
    return parseIndex(word, out) && out >= 0 && out <= most;
}

// Every polygon list of every mesh: its counts agree with its indices, its
// inputs' offsets are small, and every index names an entry of its source.
// assimp sizes its index arrays from the counts and offsets before it looks
// at the indices: one changed digit made it take 16 GB.
// The entries of the source a url ("#id") names, -1 when not known here.
long long entriesOf(const std::map<std::string, long long>& entries, const char* url) {
    // Callers take -1 as "no limit known" and skip the range test, so an input whose source is not
    // in the map does not fail the document by itself.
    if (!url || url[0] != '#') return -1;
    const auto found = entries.find(url + 1);
    return found == entries.end() ? -1 : found->second;
}

// One polygon list of a mesh (label names it): its count, input offsets,
// corner counts and indices held to what they claim and to the entries of
// the sources they index. cornersPer: corners of each primitive, -1 for a
// <polylist> (its <vcount> says), 0 when the counts do not say.
bool checkPolygonList(const TiXmlElement* list, const std::string& label, int cornersPer, const char* vertexId,
                      long long vertexEntries, const std::map<std::string, long long>& entries,
                      std::string& reason) {
    // Stays 0 when the attribute is missing, which turns off the comparison of corners with
    // indices at the end. The limit of 100000000 keeps the later products of count, corners and
    // stride well within long long.
    long long count = 0;
    const char* countText = list->Attribute("count");
    if (countText && !parseCount(countText, 100000000, count)) {
        reason = label + " has a count that is not a count";
        return false;
    }
    // Entries each offset's indices may name (-1: not known here).
    std::vector<long long> slotEntries;
    for (const TiXmlElement* in = list->FirstChildElement("input"); in;
         in = in->NextSiblingElement("input")) {
        long long offset = 0;
        const char* offsetText = in->Attribute("offset");
        if (offsetText && !parseCount(offsetText, 64, offset)) {
            reason = label + " has an input offset that is not a count up to 64";
            return false;
        }
        const char* semantic = in->Attribute("semantic");
        const char* source = in->Attribute("source");
        long long n = entriesOf(entries, source);
        // A VERTEX input names the mesh's <vertices> element and not a source, so its limit is the
        // one checkColladaPrimitives worked out from that element's inputs.
        if (semantic && std::strcmp(semantic, "VERTEX") == 0)
            n = source && vertexId && source[0] == '#' && std::strcmp(source + 1, vertexId) == 0
                    ? vertexEntries
                    : -1;
        // Offsets may come in any order and leave gaps; a slot no input names keeps -1 and its
        // indices are not range-checked. The limit of 64 on offsets bounds this vector at 65
        // slots.
        if (slotEntries.size() <= static_cast<size_t>(offset))
            slotEntries.resize(static_cast<size_t>(offset) + 1, -1);
        long long& slot = slotEntries[static_cast<size_t>(offset)];
        // Inputs sharing an offset are read with the same index, so the shortest source decides:
        // with 24 and 20 entries on one offset, index 20 is already too large.
        if (n >= 0) slot = slot < 0 ? n : std::min(slot, n);
    }
    // One corner takes as many indices as the highest offset plus one. The floor of 1 keeps the
    // remainder by `stride` below defined when the list has no inputs.
    const long long stride = std::max<long long>(1, static_cast<long long>(slotEntries.size()));
    long long corners = -1;  // what the counts say the indices hold, -1: not said
    if (cornersPer > 0) corners = count * cornersPer;
    // A <polylist> without a count, or with count 0, skips this and leaves `corners` at -1, so it
    // has to meet the stride test alone. A missing <vcount> yields no words and fails the size
    // comparison.
    if (cornersPer < 0 && count > 0) {
        const std::vector<std::string> vcount = words(list->FirstChildElement("vcount"));
        if (static_cast<long long>(vcount.size()) != count) {
            reason = label + "'s <vcount> does not hold one number per polygon";
            return false;
        }
        corners = 0;
        for (const std::string& w : vcount) {
            long long n = 0;
            if (!parseCount(w, 1000000, n)) {
                reason = label + " has a polygon corner count that is not a count";
                return false;
            }
            corners += n;
        }
    }
    long long indices = 0;
    // A list may hold several <p> elements. The slot position starts again at each one, while the
    // number of indices runs on across them.
    for (const TiXmlElement* p = list->FirstChildElement("p"); p; p = p->NextSiblingElement("p")) {
        const std::vector<std::string> numbers = words(p);
        for (size_t i = 0; i < numbers.size(); ++i) {
            long long index = 0;
            // Anything outside 32 bits is refused here, including values clamped by parseIndex.
            if (!parseIndex(numbers[i], index) || index > INT32_MAX || index < INT32_MIN) {
                reason = label + " has an index that is not a number";
                return false;
            }
            const long long entriesHere = slotEntries.empty() ? -1 : slotEntries[i % stride];
            if (entriesHere >= 0 && index >= entriesHere) {
                reason = label + " has an index past the entries of its source";
                return false;
            }
        }
        indices += static_cast<long long>(numbers.size());
    }
    // Ten triangles with inputs at offsets 0, 1 and 2 make 30 corners at stride 3, so 90 indices
    // are expected. Where the counts do not give the corners, as for <polygons> or <tristrips>,
    // the indices must still fill whole corners.
    if ((corners >= 0 && count > 0 && corners * stride != indices) || indices % stride != 0) {
        reason = label + "'s indices are not as many as its counts say";
        return false;
    }
    return true;
}

// For each mesh, first works out how many vertices its <vertices> element can serve, then passes
// each primitive list on to checkPolygonList. `entries` must already be filled by
// checkColladaSources.
bool checkColladaPrimitives(const TiXmlElement* root, const std::map<std::string, long long>& entries,
                            std::string& reason) {
    for (const TiXmlElement* lib = root->FirstChildElement("library_geometries"); lib;
         lib = lib->NextSiblingElement("library_geometries"))
        for (const TiXmlElement* g = lib->FirstChildElement("geometry"); g; g = g->NextSiblingElement("geometry")) {
            const TiXmlElement* mesh = g->FirstChildElement("mesh");
            if (!mesh) continue;
            // A vertex index reads every input of <vertices>.
            const TiXmlElement* vertices = mesh->FirstChildElement("vertices");
            const char* vertexId = vertices ? vertices->Attribute("id") : nullptr;
            long long vertexEntries = -1;
            for (const TiXmlElement* in = vertices ? vertices->FirstChildElement("input") : nullptr; in;
                 in = in->NextSiblingElement("input")) {
                const long long n = entriesOf(entries, in->Attribute("source"));
                // The smallest known source sets the limit, since one vertex index has to be valid
                // in each of them. It stays -1 when no input's source is known.
                if (n >= 0) vertexEntries = vertexEntries < 0 ? n : std::min(vertexEntries, n);
            }
            const char* gid = g->Attribute("id");
            for (const TiXmlElement* list = mesh->FirstChildElement(); list; list = list->NextSiblingElement()) {
                const std::string kind = list->ValueStr();
                // 0 stands both for primitives whose corners follow from their indices and for
                // elements that are no primitives, such as <source>; the test after it separates
                // the two.
                const int cornersPer = kind == "triangles" ? 3 : kind == "lines" ? 2 : kind == "polylist" ? -1 : 0;
                if (cornersPer == 0 && kind != "polygons" && kind != "trifans" && kind != "tristrips" &&
                    kind != "linestrips")
                    continue;
                const std::string label = "mesh " + quotedLine(gid ? gid : "") + "'s <" + kind + ">";
                if (!checkPolygonList(list, label, cornersPer, vertexId, vertexEntries, entries, reason)) return false;
            }
        }
    return true;
}

}  // namespace

// Both lookups cover the whole document before the first clip is read, so a clip can refer to
// animations and nodes wherever they stand. A clip is kept even when it resolves to no nodes.
std::vector<ColladaClip> colladaClips(const TiXmlElement* root) {
    std::vector<ColladaClip> clips;
    std::map<std::string, std::string> nodeNames;
    collectNodeNames(root, nodeNames);
    std::map<std::string, const TiXmlElement*> animations;
    for (const TiXmlElement* lib = root->FirstChildElement("library_animations"); lib;
         lib = lib->NextSiblingElement("library_animations"))
        indexAnimations(lib, animations);
    for (const TiXmlElement* lib = root->FirstChildElement("library_animation_clips"); lib;
         lib = lib->NextSiblingElement("library_animation_clips"))
        for (const TiXmlElement* c = lib->FirstChildElement("animation_clip"); c;
             c = c->NextSiblingElement("animation_clip")) {
            ColladaClip clip;
            const char* name = c->Attribute("name");
            if (!name) name = c->Attribute("id");
            clip.name = name ? name : "";
            double value = 0;
            // A bound that is missing, malformed or not finite leaves the clip's own initial value
            // in place.
            if (c->QueryDoubleAttribute("start", &value) == TIXML_SUCCESS && std::isfinite(value)) clip.start = value;
            if (c->QueryDoubleAttribute("end", &value) == TIXML_SUCCESS && std::isfinite(value)) clip.end = value;
            for (const TiXmlElement* i = c->FirstChildElement("instance_animation"); i;
                 i = i->NextSiblingElement("instance_animation")) {
                const char* url = i->Attribute("url");
                // References into other documents, which do not begin with '#', are skipped, and
                // so is an id no animation has; the clip's remaining instances still count.
                if (!url || url[0] != '#') continue;
                auto it = animations.find(url + 1);
                if (it != animations.end()) collectTargets(it->second, clip.nodeIds);
            }
            // Renaming goes through a second set because the elements of a std::set cannot be
            // changed in place. Ids that share a name become one entry, and an id no node has is
            // kept as it is.
            std::set<std::string> names;
            for (const std::string& id : clip.nodeIds) names.insert(nodeNames.count(id) ? nodeNames[id] : id);
            clip.nodeIds = std::move(names);
            clips.push_back(std::move(clip));
        }
    return clips;
}

namespace {

// One <skin> (label names it): its joints and inverse binds name sources it
// has, and its weight lists cover every position of its mesh and index
// joints and weights that are there.
bool checkColladaSkin(const TiXmlElement* root, const TiXmlElement* skin, const std::string& label,
                      const std::map<std::string, long long>& entries, std::string& reason) {
    // Stricter than entriesOf: an unknown source is a failure here and not an unknown limit, so a
    // skin cannot pass with inputs nobody can check.
    auto sourceOf = [&](const TiXmlElement* input, long long& out) {
        const char* url = input->Attribute("source");
        if (!url || url[0] != '#') return false;
        const auto found = entries.find(url + 1);
        if (found == entries.end()) return false;
        out = found->second;
        return true;
    };
    long long jointCount = -1, bindCount = -1;
    if (const TiXmlElement* joints = skin->FirstChildElement("joints"))
        for (const TiXmlElement* in = joints->FirstChildElement("input"); in;
             in = in->NextSiblingElement("input")) {
            const char* semantic = in->Attribute("semantic");
            long long n = 0;
            if (!semantic || !sourceOf(in, n)) {
                reason = label + ": its joints name a source it does not have";
                return false;
            }
            if (std::strcmp(semantic, "JOINT") == 0) jointCount = n;
            if (std::strcmp(semantic, "INV_BIND_MATRIX") == 0) bindCount = n;
        }
    // Compared only when both inputs were found. Spare matrices are accepted.
    if (jointCount >= 0 && bindCount >= 0 && bindCount < jointCount) {
        reason = label + ": fewer inverse bind matrices than joints";
        return false;
    }
    const TiXmlElement* weights = skin->FirstChildElement("vertex_weights");
    // A skin without weights has no indices to check.
    if (!weights) return true;
    long long stride = 0, jointOffset = -1, weightOffset = -1, jointEntries = 0, weightEntries = 0;
    for (const TiXmlElement* in = weights->FirstChildElement("input"); in;
         in = in->NextSiblingElement("input")) {
        const char* semantic = in->Attribute("semantic");
        int offset = -1;
        long long n = 0;
        if (!semantic || in->QueryIntAttribute("offset", &offset) != TIXML_SUCCESS || offset < 0 ||
            offset > 64 || !sourceOf(in, n)) {
            reason = label + ": a vertex weight input names no source or no offset";
            return false;
        }
        // The widest offset sets how many numbers one influence takes: JOINT at 0 and WEIGHT at 1
        // make a stride of 2. Inputs of other semantics widen it as well.
        stride = std::max<long long>(stride, offset + 1);
        if (std::strcmp(semantic, "JOINT") == 0) {
            jointOffset = offset;
            jointEntries = n;
        }
        if (std::strcmp(semantic, "WEIGHT") == 0) {
            weightOffset = offset;
            weightEntries = n;
        }
    }
    const std::vector<std::string> vcount = words(weights->FirstChildElement("vcount"));
    const std::vector<std::string> v = words(weights->FirstChildElement("v"));
    int declared = 0;
    // The count attribute is required and has to match <vcount> exactly, because the comparison
    // with the mesh's positions below relies on it.
    if (weights->QueryIntAttribute("count", &declared) != TIXML_SUCCESS || declared < 0 ||
        static_cast<size_t>(declared) != vcount.size()) {
        reason = label + ": its weight counts do not match its vertex count";
        return false;
    }
    // assimp looks a weight list up for every position of the mesh.
    if (static_cast<long long>(declared) < colladaPositionCount(root, skin->Attribute("source"))) {
        reason = label + ": fewer weight lists than its mesh has positions";
        return false;
    }
    // Joint indices count in the skin's joint list.
    if (jointCount >= 0) jointEntries = std::min(jointEntries, jointCount);
    long long total = 0;
    for (const std::string& w : vcount) {
        long long n = 0;
        if (!parseIndex(w, n) || n < 0 || n > 1000000) {
            reason = label + ": a vertex's weight count is not a count";
            return false;
        }
        total += n;
    }
    // A <vcount> of "2 3 1" is 6 influences, so at stride 2 the <v> list has to hold 12 numbers.
    // Refusing stride 0, which means there were no inputs, also keeps the remainder in the loop
    // below defined.
    if (stride == 0 || total * stride != static_cast<long long>(v.size())) {
        reason = label + ": its weight list is not as long as its counts say";
        return false;
    }
    for (size_t i = 0; i < v.size(); ++i) {
        long long index = 0;
        const long long slot = static_cast<long long>(i % static_cast<size_t>(stride));
        if (!parseIndex(v[i], index)) {
            reason = label + ": a weight index is not a number";
            return false;
        }
        // Joint index -1 is accepted because COLLADA uses it for the bind shape itself; a weight
        // index has no such exception. Numbers in slots of other inputs need only be integers. An
        // offset left at -1 matches no slot.
        if ((slot == jointOffset && (index < -1 || index >= jointEntries)) ||
            (slot == weightOffset && (index < 0 || index >= weightEntries))) {
            reason = label + ": a vertex weight names a joint or weight it does not have";
            return false;
        }
    }
    return true;
}

}  // namespace

// assimp 5.2 reads a COLLADA skin's indices without checking them (a joint
// index past the joint list crashes it), so the skins are checked here first:
// every source read within its array, every index within its source.
bool checkColladaDocument(const TiXmlElement* root, std::string& reason) {
    std::map<std::string, long long> entries;
    if (!checkColladaSources(root, entries, reason)) return false;
    if (!checkColladaPrimitives(root, entries, reason)) return false;
    for (const TiXmlElement* lib = root->FirstChildElement("library_controllers"); lib;
         lib = lib->NextSiblingElement("library_controllers"))
        for (const TiXmlElement* controller = lib->FirstChildElement("controller"); controller;
             controller = controller->NextSiblingElement("controller")) {
            const TiXmlElement* skin = controller->FirstChildElement("skin");
            // Controllers without a <skin>, such as morphs, are passed over.
            if (!skin) continue;
            const char* cid = controller->Attribute("id");
            const std::string label = "skin " + quotedLine(cid ? cid : "");
            if (!checkColladaSkin(root, skin, label, entries, reason)) return false;
        }
    return true;
}

// Returns a copy of the channel holding just the keys from `start` to `end`, moved so that `start`
// becomes 0, with sampled keys added where the range begins or ends between two keys. Keys at 0,
// 1, 2 and 3 cut from 0.5 to 2.5 come out at 0, 0.5, 1.5 and 2. The channel's other fields are
// carried over by the copy. `end` must not lie before `start`.
ImportChannel cutChannel(const ImportChannel& c, double start, double end) {
    ImportChannel out = c;
    out.times.clear();
    out.values.clear();
    const size_t n = static_cast<size_t>(c.componentsPerKey);
    auto add = [&](double time, const std::vector<double>& value) {
        out.times.push_back(time - start);
        out.values.insert(out.values.end(), value.begin(), value.end());
    };
    // The tolerance grows with the end time, as rounding in the times does: 1e-9 up to one second,
    // 5e-9 at five.
    const double eps = 1e-9 * std::max(1.0, std::fabs(end));
    // A key practically at `start` serves as the first one; sampling there too would put two keys
    // at nearly the same time.
    const bool keyAtStart =
        std::any_of(c.times.begin(), c.times.end(), [&](double t) { return std::fabs(t - start) <= eps; });
    if (!keyAtStart) add(start, sampleChannel(c, start));
    // A key that lies before `start` by no more than the tolerance is moved onto it, so no output
    // time is negative. `values` is read as `n` numbers per key, in the order of `times`.
    for (size_t k = 0; k < c.times.size(); ++k)
        if (c.times[k] >= start - eps && c.times[k] <= end + eps)
            add(std::max(c.times[k], start),
                std::vector<double>(c.values.begin() + k * n, c.values.begin() + (k + 1) * n));
    // back() has an element to read: either the sampled start key was added, or a source key
    // within tolerance of `start` was copied by the loop. The end is sampled only when the last
    // key falls short of it, so the cut channel spans the full length of the range.
    if (out.times.back() < end - start - eps) add(end, sampleChannel(c, end));
    return out;
}
