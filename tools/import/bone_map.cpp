#include "import/bone_map.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "core/file_bytes.h"

namespace {

constexpr size_t kMaxMapFileBytes = 1 << 20;

const char* const kPartNames[kBodyPartCount] = {
    "hips",       "spine",          "chest",           "neck",
    "head",       "left thigh",     "left shin",       "left foot",
    "left toe",   "left clavicle",  "left upper arm",  "left forearm",
    "left hand",  "right thigh",    "right shin",      "right foot",
    "right toe",  "right clavicle", "right upper arm", "right forearm",
    "right hand",
};

// The parts a limb chain holds, in chain order; left and right differ by an
// offset of 8.
enum Limb { kThigh, kShin, kFoot, kToe, kClavicle, kUpperArm, kForearm, kHand };
constexpr int kLeftFirst = static_cast<int>(BodyPart::LeftThigh);
constexpr int kSideStride = 8;

size_t partIndex(int side, Limb limb) { return static_cast<size_t>(kLeftFirst + side * kSideStride + limb); }

// What a joint's name says: its side (0 left, 1 right, -1 none) and the word
// left when the side and the decorations are taken off ("upleg", "forearm",
// "legjoint1").
struct NameWords {
    int side = -1;
    std::string key;
};

bool isSideWord(const std::string& w, int& side) {
    if (w == "l" || w == "left")
        side = 0;
    else if (w == "r" || w == "right")
        side = 1;
    else
        return false;
    return true;
}

// The words a limb's names use, by the part they name. "shoulder" names the
// clavicle in some families and the upper arm in others; the chain decides.
const std::map<std::string, Limb>& limbWords() {
    static const std::map<std::string, Limb> words = {
        {"upleg", kThigh},       {"upperleg", kThigh},   {"thigh", kThigh},       {"hip", kThigh},
        {"legjoint1", kThigh},   {"leg", kShin},         {"lowerleg", kShin},     {"shin", kShin},
        {"calf", kShin},         {"knee", kShin},        {"legjoint2", kShin},    {"foot", kFoot},
        {"ankle", kFoot},        {"legjoint3", kFoot},   {"toebase", kToe},       {"toe", kToe},
        {"toes", kToe},          {"ball", kToe},         {"legjoint5", kToe},     {"collar", kClavicle},
        {"clavicle", kClavicle}, {"arm", kUpperArm},     {"upperarm", kUpperArm}, {"armjoint4", kUpperArm},
        {"forearm", kForearm},   {"lowerarm", kForearm}, {"elbow", kForearm},     {"armjoint3", kForearm},
        {"hand", kHand},         {"wrist", kHand},       {"armjoint2", kHand},
    };
    return words;
}

bool isKnownWord(const std::string& w) { return limbWords().count(w) || w == "shoulder" || w == "neck" || w == "head"; }

NameWords nameWords(const std::string& raw) {
    // The part after a namespace ("mixamorig:LeftArm", "Armature|Hips").
    std::string name = raw;
    const size_t colon = name.find_last_of(":|");
    if (colon != std::string::npos) name = name.substr(colon + 1);
    // Words: split at anything not a letter or digit, and where the case says
    // ("LeftUpLeg" -> Left Up Leg, "LHipJoint" -> L Hip Joint).
    std::vector<std::string> words;
    std::string word;
    auto flush = [&] {
        if (!word.empty()) words.push_back(word);
        word.clear();
    };
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(ch)) {
            flush();
            continue;
        }
        if (std::isupper(ch) && !word.empty()) {
            const unsigned char prev = static_cast<unsigned char>(name[i - 1]);
            const bool nextLower = i + 1 < name.size() && std::islower(static_cast<unsigned char>(name[i + 1]));
            if (std::islower(prev) || std::isdigit(prev) || (std::isupper(prev) && nextLower)) flush();
        }
        word += static_cast<char>(std::tolower(ch));
    }
    flush();
    NameWords out;
    for (const std::string& w : words) {
        int side = -1;
        if (isSideWord(w, side)) {
            out.side = side;
            continue;
        }
        if (w == "skeleton" || w == "def" || w == "mixamorig" || w == "bip01" || w == "joint") {
            if (w == "joint" && !out.key.empty()) out.key += w;  // "leg_joint_L_1" keeps its word
            continue;
        }
        // "lhand", "rfoot", "leftarm": a side glued to a known word.
        if (out.side < 0 && out.key.empty()) {
            for (const char* prefix : {"left", "right", "l", "r"}) {
                const std::string p = prefix;
                if (w.size() > p.size() && w.compare(0, p.size(), p) == 0 && isKnownWord(w.substr(p.size()))) {
                    isSideWord(p, out.side);
                    out.key = w.substr(p.size());
                    break;
                }
            }
            if (!out.key.empty()) continue;
        }
        out.key += w;
    }
    return out;
}

struct Shape {
    const ImportCharacter& c;
    std::vector<std::vector<int>> children;
    std::vector<ImportVec3> pos;  // rest, our space
    double height = 1;

    Shape(const ImportCharacter& character, const ConvertedSkeleton& sk) : c(character) {
        children.resize(c.joints.size());
        pos.resize(c.joints.size());
        for (size_t j = 0; j < c.joints.size(); ++j) {
            if (c.joints[j].parent >= 0)
                children[static_cast<size_t>(c.joints[j].parent)].push_back(static_cast<int>(j));
            pos[j] = matrixTranslation(sk.bones[static_cast<size_t>(sk.boneOfJoint[j])].restWorld);
        }
        height = sk.height;
    }
    // The joint of a subtree that `better` prefers (lowest, highest, furthest out).
    template <class Better>
    int extreme(int root, Better better) const {
        int best = root;
        std::vector<int> stack{root};
        while (!stack.empty()) {
            const int j = stack.back();
            stack.pop_back();
            if (better(j, best)) best = j;
            for (int k : children[static_cast<size_t>(j)]) stack.push_back(k);
        }
        return best;
    }
    // from, ..., to (to must lie below from).
    std::vector<int> path(int from, int to) const {
        std::vector<int> p;
        for (int j = to; j >= 0; j = c.joints[static_cast<size_t>(j)].parent) {
            p.push_back(j);
            if (j == from) break;
        }
        std::reverse(p.begin(), p.end());
        return p;
    }
    double length(int a, int b) const {
        const ImportVec3 &p = pos[static_cast<size_t>(a)], &q = pos[static_cast<size_t>(b)];
        return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
    }
    // The first joint of the two longest consecutive bones of a chain, -1 when
    // it has fewer than three joints.
    int longestPair(const std::vector<int>& chain, size_t from) const {
        int best = -1;
        double bestLength = 0;
        for (size_t i = from; i + 2 < chain.size(); ++i) {
            const double l = length(chain[i], chain[i + 1]) + length(chain[i + 1], chain[i + 2]);
            if (l > bestLength * (1 + 1e-9)) {
                bestLength = l;
                best = static_cast<int>(i);
            }
        }
        return best;
    }
};

// The side a chain is on: what its names say, else where it lies.
int chainSide(const ImportCharacter& c, const Shape& shape, const std::vector<int>& chain) {
    int votes[2] = {0, 0};
    for (int j : chain) {
        const int side = nameWords(c.joints[static_cast<size_t>(j)].name).side;
        if (side >= 0) ++votes[side];
    }
    if (votes[0] != votes[1]) return votes[0] > votes[1] ? 0 : 1;
    return shape.pos[static_cast<size_t>(chain.back())][0] >= 0 ? 0 : 1;
}

// The parts of one limb chain: by name when the names give the three main
// parts in order, else by the chain's longest bones.
void limbParts(const ImportCharacter& c, const Shape& shape, const std::vector<int>& chain, int side, bool arm,
               BodyParts& parts) {
    const Limb upper = arm ? kUpperArm : kThigh, lower = arm ? kForearm : kShin, end = arm ? kHand : kFoot;
    const Limb extra = arm ? kClavicle : kToe;
    std::array<int, 8> found;
    found.fill(-1);
    bool shoulderIsUpper = true;
    for (int j : chain) {
        const std::string key = nameWords(c.joints[static_cast<size_t>(j)].name).key;
        if (key == "arm" || key == "upperarm" || key == "armjoint4") shoulderIsUpper = false;
    }
    for (size_t i = 0; i < chain.size(); ++i) {
        const std::string key = nameWords(c.joints[static_cast<size_t>(chain[i])].name).key;
        Limb limb;
        if (key == "shoulder")
            limb = shoulderIsUpper ? kUpperArm : kClavicle;
        else if (limbWords().count(key))
            limb = limbWords().at(key);
        else
            continue;
        if (found[limb] < 0) found[limb] = static_cast<int>(i);
    }
    std::array<int, 8> at;
    at.fill(-1);
    std::string how;
    if (found[upper] >= 0 && found[lower] > found[upper] && found[end] > found[lower]) {
        at[upper] = found[upper];
        at[lower] = found[lower];
        at[end] = found[end];
        how = "by name";
    } else {
        const int first = shape.longestPair(chain, 0);
        if (first < 0) return;
        at[upper] = first;
        at[lower] = first + 1;
        at[end] = first + 2;
        how = "by the hierarchy";
    }
    // The clavicle before the upper arm, the toe after the foot.
    if (found[extra] >= 0 && (arm ? found[extra] < at[upper] : found[extra] > at[end])) {
        at[extra] = found[extra];
    } else if (arm ? at[upper] > 0 : static_cast<size_t>(at[end] + 1) < chain.size()) {
        const int i = arm ? at[upper] - 1 : at[end] + 1;
        // A toe that is only a BVH end site (no children, named "<parent>_end") is not one.
        const ImportJoint& joint = c.joints[static_cast<size_t>(chain[static_cast<size_t>(i)])];
        const bool endSite = joint.name.size() > 4 && joint.name.compare(joint.name.size() - 4, 4, "_end") == 0;
        if (!endSite) at[extra] = i;
    }
    for (int limb = 0; limb < 8; ++limb)
        if (at[static_cast<size_t>(limb)] >= 0) {
            const size_t p = partIndex(side, static_cast<Limb>(limb));
            parts.joint[p] = chain[static_cast<size_t>(at[static_cast<size_t>(limb)])];
            parts.how[p] = how;
        }
}

// The height of joint j in our space.
double heightOf(const Shape& shape, int j) { return shape.pos[static_cast<size_t>(j)][1]; }

// Legs: the branches below the hips reaching lowest, looked for from the
// hips down through a joint or two that carry both (a "pelvis" below "hips");
// the lower two, lowest first. Fewer than two when there are none.
std::vector<int> findLegs(const Shape& shape, int hips) {
    auto y = [&](int j) { return heightOf(shape, j); };
    auto lower = [&](int a, int b) { return y(a) < y(b); };
    const double hipsY = y(hips);
    std::vector<int> legs;
    for (int from = hips; legs.size() < 2;) {
        legs.clear();
        for (int k : shape.children[static_cast<size_t>(from)]) {
            const int low = shape.extreme(k, lower);
            if (y(low) < hipsY - 0.25 * shape.height) legs.push_back(k);
        }
        if (legs.size() == 1 && y(legs[0]) > hipsY - 0.15 * shape.height)
            from = legs[0];
        else
            break;
    }
    if (legs.size() < 2) return legs;
    std::sort(legs.begin(), legs.end(), [&](int a, int b) { return y(shape.extreme(a, lower)) < y(shape.extreme(b, lower)); });
    legs.resize(2);
    return legs;
}

// Arms: off the spine (above the hips), the branches reaching furthest to
// either side, each run to its joint furthest from where it leaves the
// spine. Returns the chest, the joint the first arm hangs from, or -1.
int findArms(const ImportCharacter& c, const Shape& shape, const std::vector<int>& spine, BodyParts& parts) {
    int arm[2] = {-1, -1};
    double reach[2] = {0.08 * shape.height, 0.08 * shape.height};
    for (size_t i = 1; i < spine.size(); ++i)
        for (int k : shape.children[static_cast<size_t>(spine[i])]) {
            if (i + 1 < spine.size() && k == spine[i + 1]) continue;
            for (int side = 0; side < 2; ++side) {
                const double sign = side == 0 ? 1.0 : -1.0;
                const int far = shape.extreme(k, [&](int a, int b) {
                    return sign * shape.pos[static_cast<size_t>(a)][0] > sign * shape.pos[static_cast<size_t>(b)][0];
                });
                if (sign * shape.pos[static_cast<size_t>(far)][0] > reach[side]) {
                    reach[side] = sign * shape.pos[static_cast<size_t>(far)][0];
                    arm[side] = k;
                }
            }
        }
    int chest = -1;
    for (int side = 0; side < 2; ++side) {
        if (arm[side] < 0 || (side == 1 && arm[1] == arm[0])) continue;
        // A hanging arm's joints all lie equally far to the side: the
        // furthest from the spine ends it.
        const int root = arm[side];
        const std::vector<int> chain = shape.path(root, shape.extreme(root, [&](int a, int b) {
            return shape.length(a, root) > shape.length(b, root) * (1 + 1e-9);
        }));
        limbParts(c, shape, chain, chainSide(c, shape, chain), true, parts);
        if (chest < 0) chest = c.joints[static_cast<size_t>(arm[side])].parent;
    }
    return chest;
}

// Along the spine: the first joint above the hips, the chest the arms hang
// from, then the neck and the head (by name where the names say).
void spineParts(const ImportCharacter& c, const Shape& shape, const std::vector<int>& spine, int chest,
                BodyParts& parts) {
    const size_t chestAt =
        chest >= 0 ? static_cast<size_t>(std::find(spine.begin(), spine.end(), chest) - spine.begin()) : spine.size();
    auto set = [&](BodyPart p, int j, const char* how) {
        parts.joint[static_cast<size_t>(p)] = j;
        parts.how[static_cast<size_t>(p)] = how;
    };
    if (chestAt < spine.size()) set(BodyPart::Chest, chest, "the hierarchy: the arms hang from it");
    if (chestAt > 1 && chestAt < spine.size()) set(BodyPart::Spine, spine[1], "the hierarchy: the first joint up");
    const size_t after = chestAt < spine.size() ? chestAt + 1 : 1;
    int neck = -1, head = -1;
    for (size_t i = after; i < spine.size(); ++i) {
        const std::string key = nameWords(c.joints[static_cast<size_t>(spine[i])].name).key;
        if (neck < 0 && key.compare(0, 4, "neck") == 0 && key != "neckjoint2") neck = static_cast<int>(i);
        if (head < 0 && (key == "head" || key == "neckjoint2")) head = static_cast<int>(i);
    }
    if (neck >= 0 && head > neck) {
        set(BodyPart::Neck, spine[static_cast<size_t>(neck)], "by name");
        set(BodyPart::Head, spine[static_cast<size_t>(head)], "by name");
    } else if (after < spine.size()) {
        set(BodyPart::Neck, spine[after], "the hierarchy: above the chest");
        // The head: the last joint with children, else the tip.
        size_t h = spine.size() - 1;
        while (h > after + 1 && shape.children[static_cast<size_t>(spine[h])].empty()) --h;
        if (h > after) set(BodyPart::Head, spine[h], "the hierarchy: the top");
    }
}

// The joint nearest `root` in its subtree whose name says head, -1 for none.
int headByName(const ImportCharacter& c, const Shape& shape, int root) {
    std::vector<int> level{root};
    while (!level.empty()) {
        std::vector<int> next;
        for (int j : level) {
            const std::string key = nameWords(c.joints[static_cast<size_t>(j)].name).key;
            if (key == "head" || key == "neckjoint2") return j;
            for (int k : shape.children[static_cast<size_t>(j)]) next.push_back(k);
        }
        level.swap(next);
    }
    return -1;
}

}  // namespace

const char* bodyPartName(BodyPart part) { return kPartNames[static_cast<size_t>(part)]; }

bool findBodyParts(const ImportCharacter& c, const ConvertedSkeleton& sk, BodyParts& parts, std::string& reason) {
    parts = BodyParts{};
    const Shape shape(c, sk);
    const int hips = sk.bones[static_cast<size_t>(sk.pelvisBone)].source;
    auto y = [&](int j) { return heightOf(shape, j); };
    parts.joint[static_cast<size_t>(BodyPart::Hips)] = hips;
    parts.how[static_cast<size_t>(BodyPart::Hips)] = sk.pelvisHow;

    const std::vector<int> legs = findLegs(shape, hips);
    if (legs.size() < 2 && sk.pelvisHow.compare(0, 13, "no legs found") == 0) {
        // Neither a name nor two legs told the conversion where the hips are.
        reason = "no hips: no joint is named for them and none has two joint chains reaching down from it";
        return false;
    }
    if (legs.size() < 2) {
        reason =
            "no legs: no two joint chains reach down from the hips '" + c.joints[static_cast<size_t>(hips)].name + "'";
        return false;
    }

    // The spine: from the hips' branch reaching highest, up to the top.
    int spineRoot = -1;
    double top = y(hips) + 0.1 * shape.height;
    for (int k : shape.children[static_cast<size_t>(hips)]) {
        if (k == legs[0] || k == legs[1]) continue;
        const int high = shape.extreme(k, [&](int a, int b) { return y(a) > y(b); });
        if (y(high) > top) {
            top = y(high);
            spineRoot = k;
        }
    }
    if (spineRoot < 0) {
        reason = "no spine: no joint chain rises from the hips '" + c.joints[static_cast<size_t>(hips)].name + "'";
        return false;
    }
    // Up to the highest joint of the head where a joint is named for it (a
    // prop held up in a hand may rise higher), else the highest of all.
    const auto higher = [&](int a, int b) { return y(a) > y(b); };
    const int head = headByName(c, shape, spineRoot);
    const std::vector<int> spine = shape.path(hips, shape.extreme(head >= 0 ? head : spineRoot, higher));

    int sides[2] = {chainSide(c, shape, shape.path(legs[0], legs[0])), 0};
    for (int leg = 0; leg < 2; ++leg) {
        const std::vector<int> chain =
            shape.path(legs[static_cast<size_t>(leg)],
                       shape.extreme(legs[static_cast<size_t>(leg)], [&](int a, int b) { return y(a) < y(b); }));
        sides[leg] = chainSide(c, shape, chain);
        if (leg == 1 && sides[1] == sides[0]) sides[1] = 1 - sides[0];
        limbParts(c, shape, chain, sides[leg], false, parts);
    }

    const int chest = findArms(c, shape, spine, parts);
    spineParts(c, shape, spine, chest, parts);
    if (parts[BodyPart::Chest] < 0 && parts[BodyPart::Neck] < 0) {
        reason = "no spine: the chain rising from the hips holds no chest or neck";
        return false;
    }
    return true;
}

bool readBoneMapFile(const std::string& path, std::vector<std::pair<std::string, std::string>>& lines,
                     std::string& reason) {
    FileBytes bytes;
    if (!readFileBytes(path, bytes, kMaxMapFileBytes)) {
        reason = "cannot be read (not a regular file of at most 1 MiB)";
        return false;
    }
    std::istringstream in(bytes.size ? std::string(reinterpret_cast<const char*>(bytes.data.get()), bytes.size) : "");
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        auto trim = [](std::string s) {
            const size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
            return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
        };
        line = trim(line);
        if (line.empty()) continue;
        const size_t eq = line.find('=');
        const std::string source = eq == std::string::npos ? "" : trim(line.substr(0, eq));
        const std::string target = eq == std::string::npos ? "" : trim(line.substr(eq + 1));
        if (source.empty() || target.empty() || target.find('=') != std::string::npos) {
            reason = "line " + std::to_string(number) + " is not SOURCE = TARGET";
            return false;
        }
        lines.emplace_back(source, target);
    }
    return true;
}

bool mapBones(const ImportCharacter& source, const BodyParts& sourceParts, const ImportCharacter& target,
              const BodyParts& targetParts, const std::vector<std::pair<std::string, std::string>>& mapLines,
              BoneMap& map, std::string& reason) {
    map = BoneMap{};
    for (size_t p = 0; p < kBodyPartCount; ++p) {
        if (sourceParts.joint[p] < 0 || targetParts.joint[p] < 0) continue;
        map.pairs.push_back(
            {sourceParts.joint[p], targetParts.joint[p], static_cast<int>(p),
             std::string(kPartNames[p]) + " (" + sourceParts.how[p] + " / " + targetParts.how[p] + ")"});
    }
    auto find = [](const ImportCharacter& c, const std::string& name) {
        for (size_t j = 0; j < c.joints.size(); ++j)
            if (c.joints[j].name == name) return static_cast<int>(j);
        return -1;
    };
    for (const auto& [from, to] : mapLines) {
        const int s = find(source, from), t = find(target, to);
        if (s < 0) {
            reason = "--map: the motion has no joint '" + from + "'";
            return false;
        }
        if (t < 0) {
            reason = "--map: the character has no joint '" + to + "'";
            return false;
        }
        int part = -1;
        for (size_t i = 0; i < map.pairs.size();) {
            if (map.pairs[i].source == s || map.pairs[i].target == t) {
                if (map.pairs[i].target == t) part = map.pairs[i].part;
                map.pairs.erase(map.pairs.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
        map.pairs.push_back({s, t, part, "--map"});
    }
    std::vector<bool> usedSource(source.joints.size()), usedTarget(target.joints.size());
    for (const BonePair& p : map.pairs) {
        usedSource[static_cast<size_t>(p.source)] = true;
        usedTarget[static_cast<size_t>(p.target)] = true;
    }
    for (size_t j = 0; j < usedSource.size(); ++j)
        if (!usedSource[j]) map.unmatchedSource.push_back(static_cast<int>(j));
    for (size_t j = 0; j < usedTarget.size(); ++j)
        if (!usedTarget[j]) map.unmatchedTarget.push_back(static_cast<int>(j));
    return true;
}
