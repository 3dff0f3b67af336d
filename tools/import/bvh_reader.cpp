/*
 * Reads a BVH motion capture into an ImportCharacter: a joint tree in file order plus one clip of
 * translation and rotation keys. A scanner cuts the text into words and rows, and a recursive
 * parser adds the joints as it meets them and gathers the motion numbers into one flat table. The
 * table can be split by joint only because each joint noted its first column during the hierarchy
 * pass, so the hierarchy has to be read before the motion. The keys are built from that table
 * next, and the up axis is judged last, since it samples the finished clip. Any failure ends the
 * read with a reason phrased to follow the file's name.
 */
#include "import/bvh_reader.h"


#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/message_text.h"
#include "import/character_pose.h"
#include "offline/angles.h"
#include "import/source_file.h"

namespace {

// Limits far beyond real captures, so a lying file cannot make the reader
// allocate without bound or recurse deep.
constexpr size_t kMaxJoints = 10000;
constexpr int kMaxDepth = 256;
constexpr size_t kMaxNumbers = 100000000;  // frames times channels

// The order matters: the values 0, 1, 2 serve as indices into translation arrays and as bit
// positions in the check for repeated channels.
enum class Axis { X, Y, Z };
struct BvhChannel {
    bool rotation = false;
    Axis axis = Axis::X;
};

// The channel at position c of this list has its number at firstColumn + c in each motion row, so
// the list keeps the file's order with positions and rotations mixed.
struct BvhJoint {
    int index = 0;           // into ImportCharacter::joints
    size_t firstColumn = 0;  // of its channels in a motion row
    std::vector<BvhChannel> channels;
};

// Words and braces of the text, one at a time, with the line they are on.
class Scanner {
public:
    // The text is not copied. Words and rows handed out are views into it, so the buffer has to
    // outlive them.
    Scanner(const char* text, size_t size) : at_(text), end_(text + size) {}

    // The next word ("{" and "}" are words of their own); empty at the end.
    std::string_view next() {
        // Newlines are counted while skipping, so after this call the line number is that of the
        // word returned, which is what the error messages quote.
        skipSpace();
        if (at_ == end_) return {};
        const char* start = at_;
        if (*at_ == '{' || *at_ == '}') return {at_++, 1};
        while (at_ != end_ && !isSpace(*at_) && *at_ != '{' && *at_ != '}') ++at_;
        return {start, static_cast<size_t>(at_ - start)};
    }
    std::string_view peek() {
        // The line number is saved along with the position, because next() may cross newlines on
        // its way to the word and would count them twice otherwise.
        const char* saveAt = at_;
        const int saveLine = line_;
        const std::string_view word = next();
        at_ = saveAt;
        line_ = saveLine;
        return word;
    }
    // The rest of the current line up to "{", trimmed: a joint's name may hold spaces.
    std::string restOfLine() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t')) ++at_;
        // Only blanks and tabs were skipped, not newlines, so a name missing from its line comes
        // back empty instead of being taken from the line below.
        const char* start = at_;
        while (at_ != end_ && *at_ != '\n' && *at_ != '\r' && *at_ != '{') ++at_;
        const char* stop = at_;
        while (stop > start && (stop[-1] == ' ' || stop[-1] == '\t')) --stop;
        return std::string(start, static_cast<size_t>(stop - start));
    }
    // The rest of the current line, for a motion row.
    std::string_view line() {
        const char* start = at_;
        while (at_ != end_ && *at_ != '\n') ++at_;
        // The newline is left out of the row but a '\r' before it stays in; the motion code treats
        // that as a blank.
        std::string_view row(start, static_cast<size_t>(at_ - start));
        if (at_ != end_) {
            ++at_;
            ++line_;
        }
        return row;
    }
    bool atEnd() const { return at_ == end_; }
    size_t remaining() const { return static_cast<size_t>(end_ - at_); }
    int lineNumber() const { return line_; }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
    void skipSpace() {
        while (at_ != end_ && isSpace(*at_)) {
            if (*at_ == '\n') ++line_;
            ++at_;
        }
    }
    const char* at_;
    const char* end_;
    int line_ = 1;
};

// One number from the front of `text`; false for a malformed or non-finite one.
// A plain decimal ("-12.3456") as from_chars reads it, faster: up to 2^53
// for its digits and 22 after the point, the digits and the power of ten are
// exact doubles, so one division rounds the quotient as from_chars rounds
// the text. Null where it is anything else (an exponent, more digits, no
// digit), which from_chars then reads.
const char* plainDecimal(const char* first, const char* last, double& value) {
    // Powers of ten up to 1e22 are the ones a double holds exactly, which the single division
    // below depends on.
    static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = first;
    const bool negative = p != last && *p == '-';
    if (negative) ++p;
    uint64_t digits = 0;
    int count = 0, after = 0;
    bool point = false;
    for (; p != last; ++p) {
        if (*p >= '0' && *p <= '9') {
            // Nineteen digits are at most 9999999999999999999, which still fits 64 bits, so the
            // sum on the next line cannot wrap. Leading zeros count towards the limit too.
            if (++count > 19) return nullptr;
            digits = digits * 10 + static_cast<uint64_t>(*p - '0');
            if (point) ++after;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (count == 0 || digits > (uint64_t{1} << 53) || after > 22) return nullptr;
    // An exponent or a second point means the digits so far are not the whole story. For "1e5"
    // from_chars starts again and gives 100000; for "1.2.3" it stops after "1.2" and the caller
    // rejects what follows.
    if (p != last && (*p == 'e' || *p == 'E' || *p == '.')) return nullptr;
    // For "-12.3456" digits is 123456 and after is 4, so this gives 123456 / 10000 = 12.3456, and
    // the sign is put back below.
    const double magnitude = static_cast<double>(digits) / kTens[after];
    value = negative ? -magnitude : magnitude;
    return p;
}

// Skips leading blanks, tries the fast path and then from_chars. The view moves past the number
// only on success, so repeated calls walk along a motion row.
bool parseNumber(std::string_view& text, double& value) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
    // from_chars does not accept a leading plus sign, so it is stepped over here.
    if (i < text.size() && text[i] == '+') ++i;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    const char* end = plainDecimal(first, last, value);
    if (!end) {
        const auto result = std::from_chars(first, last, value);
        if (result.ec != std::errc()) return false;
        end = result.ptr;
    }
    // from_chars also reads "inf" and "nan", which would spread through every pose computed from
    // them.
    if (!std::isfinite(value)) return false;
    // The number must end at a blank or at the end of the text, so "12abc" is refused as a whole
    // and not read as 12.
    if (end != last && !(*end == ' ' || *end == '\t' || *end == '\r')) return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

// The word must be a number from end to end. It is a copy of the view, so a caller can still test
// its own word for emptiness to tell a truncated file from a malformed one.
bool wordNumber(std::string_view word, double& value) {
    return !word.empty() && parseNumber(word, value) && word.empty();
}

class Parser {
public:
    Parser(const char* text, size_t size, ImportCharacter& out) : scan_(text, size), out_(out) {}

    // Several ROOT blocks are accepted, each becoming a joint with parent -1. Once this returns
    // true there is at least one joint, one channel and one frame, and motion holds exactly frames
    // * columns numbers.
    bool parse(std::string& reason) {
        if (scan_.next() != "HIERARCHY") {
            reason = "is not a BVH file (it does not start with HIERARCHY)";
            return false;
        }
        if (scan_.peek() != "ROOT") {
            reason = "has no ROOT in its HIERARCHY";
            return false;
        }
        while (scan_.peek() == "ROOT") {
            scan_.next();
            if (!parseJoint(-1, 1, reason)) return false;
        }
        return parseMotion(reason);
    }

    std::vector<BvhJoint> joints;  // those with channels, in the rows' order
    // Total channels of the joints read so far while the hierarchy is parsed, and the length of a
    // motion row once it is done.
    size_t columns = 0;
    size_t frames = 0;
    double frameTime = 0;
    std::vector<double> motion;  // frames * columns
    // End Sites are also stored among the joints, so this count is what separates them again for
    // the report.
    size_t endSites = 0;

private:
    Scanner scan_;
    ImportCharacter& out_;

    std::string at() { return " (line " + std::to_string(scan_.lineNumber()) + ")"; }

    // The word is consumed even when it is the wrong one; callers give up on false, so nothing has
    // to be put back.
    bool expect(std::string_view word, std::string& reason) {
        const std::string_view got = scan_.next();
        if (got == word) return true;
        reason = got.empty()
                     ? "is truncated: " + std::string(word) + " expected at the end"
                     : "has " + std::string(got.substr(0, 40)) + " where " + std::string(word) + " belongs" + at();
        return false;
    }

    bool readOffset(std::array<double, 3>& offset, std::string& reason) {
        if (!expect("OFFSET", reason)) return false;
        for (double& v : offset) {
            const std::string_view word = scan_.next();
            if (!wordNumber(word, v)) {
                reason = word.empty() ? "is truncated inside an OFFSET"
                                      : "has an OFFSET that is not three finite numbers" + at();
                return false;
            }
        }
        return true;
    }

    // Returns the new joint's index, or -1 with the reason set. End Sites go through here too and
    // count towards the limit. A parent is added before its children, so its index is smaller than
    // theirs.
    int addJoint(const std::string& name, int parent, const std::array<double, 3>& offset, std::string& reason) {
        if (out_.joints.size() >= kMaxJoints) {
            reason = "has more than " + std::to_string(kMaxJoints) + " joints";
            return -1;
        }
        ImportJoint joint;
        joint.name = name;
        joint.parent = parent;
        joint.rest.translation = offset;
        out_.joints.push_back(joint);
        return static_cast<int>(out_.joints.size() - 1);
    }

    // After ROOT or JOINT: the name, then the block.
    bool parseJoint(int parent, int depth, std::string& reason) {
        // A root has depth 1, so 256 nested levels pass and the next one is refused before the
        // recursion goes further.
        if (depth > kMaxDepth) {
            reason = "nests joints deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        const std::string name = scan_.restOfLine();
        if (name.empty()) {
            reason = "has a joint without a name" + at();
            return false;
        }
        if (!expect("{", reason)) return false;
        std::array<double, 3> offset{};
        if (!readOffset(offset, reason)) return false;
        // Added before the block's children are read, as they need this index for their parent.
        const int self = addJoint(name, parent, offset, reason);
        if (self < 0) return false;
        BvhJoint joint;
        joint.index = self;
        // Taken before columns grows by this joint's own channels. A root with 6 channels starts
        // at 0, its child with 3 at 6, and the joint after that at 9.
        joint.firstColumn = columns;
        if (scan_.peek() == "CHANNELS") {
            scan_.next();
            double count = 0;
            // The count is read as a double, so the range and the whole-number test are both
            // needed before it is cast to int; 2.5 is refused here.
            if (!wordNumber(scan_.next(), count) || count < 0 || count > 6 || count != std::floor(count)) {
                reason = "has a CHANNELS count that is not 0 to 6" + at();
                return false;
            }
            // One bit per kind of channel: X, Y, Z position are bits 0 to 2 and X, Y, Z rotation
            // bits 3 to 5, so Zrotation is 1 << 5 = 32.
            unsigned seen = 0;
            for (int c = 0; c < static_cast<int>(count); ++c) {
                const std::string_view word = scan_.next();
                BvhChannel channel;
                // Both valid endings have eight letters, hence nine with the axis. The length is
                // tested first because substr(1) throws on an empty word, which is what the end of
                // the file gives.
                if (word.size() != 9 || (word.substr(1) != "position" && word.substr(1) != "rotation") ||
                    (word[0] != 'X' && word[0] != 'Y' && word[0] != 'Z')) {
                    reason = word.empty() ? "is truncated inside CHANNELS"
                                          : "has an unknown channel " + std::string(word.substr(0, 40)) + at();
                    return false;
                }
                channel.rotation = word.substr(1) == "rotation";
                channel.axis = word[0] == 'X' ? Axis::X : word[0] == 'Y' ? Axis::Y : Axis::Z;
                const unsigned bit = 1u << (static_cast<int>(channel.axis) + (channel.rotation ? 3 : 0));
                if (seen & bit) {
                    reason = "names channel " + printableLine(word) + " twice for joint " + quotedLine(name) + at();
                    return false;
                }
                seen |= bit;
                joint.channels.push_back(channel);
            }
        }
        columns += joint.channels.size();
        // A joint without channels takes no columns and gets no keys; it stays in the character's
        // joint list and keeps its rest offset.
        if (!joint.channels.empty()) joints.push_back(joint);
        while (true) {
            const std::string_view word = scan_.next();
            if (word == "}") return true;
            if (word == "JOINT") {
                if (!parseJoint(self, depth + 1, reason)) return false;
            } else if (word == "End") {
                // An End Site holds just an offset. It is kept as a child joint without channels,
                // so one under "Head" becomes "Head_end" and preserves the length of the last
                // bone.
                if (!expect("Site", reason) || !expect("{", reason)) return false;
                std::array<double, 3> tip{};
                if (!readOffset(tip, reason) || !expect("}", reason)) return false;
                if (addJoint(name + "_end", self, tip, reason) < 0) return false;
                ++endSites;
            } else if (word.empty()) {
                reason = "is truncated inside joint " + quotedLine(name);
                return false;
            } else {
                reason = "has " + printableLine(word, 40) + " inside joint " + quotedLine(name) + at();
                return false;
            }
        }
    }

    // "Frames:" or "Frames" ":" and the like, then a number on the line.
    bool readHeaderNumber(const char* label, double& value, std::string& reason) {
        std::string_view word = scan_.next();
        const size_t length = std::strlen(label);
        if (word.substr(0, length) != label) {
            reason = word.empty() ? std::string("is truncated: ") + label + " expected"
                                  : std::string("has no \"") + label + ":\" line in MOTION" + at();
            return false;
        }
        word.remove_prefix(length);
        // Each step fetches a new word only if the last one is used up. "Frames:12" leaves ":12"
        // and then "12"; "Frames : 12" runs empty twice and takes ":" and "12" from the text. The
        // colon may also be missing.
        if (word.empty()) word = scan_.next();
        if (!word.empty() && word[0] == ':') word.remove_prefix(1);
        if (word.empty()) word = scan_.next();
        if (!wordNumber(word, value)) {
            reason = std::string("has a \"") + label + ":\" that is not a finite number" + at();
            return false;
        }
        return true;
    }

    bool parseMotion(std::string& reason) {
        const std::string_view word = scan_.next();
        if (word != "MOTION") {
            reason = word.empty() ? "is truncated: it has no MOTION section"
                                  : "has " + std::string(word.substr(0, 40)) + " where MOTION belongs" + at();
            return false;
        }
        double frameCount = 0;
        if (!readHeaderNumber("Frames", frameCount, reason)) return false;
        // Still a double at this point: a count too large for an integer is caught by the size
        // limit further down.
        if (frameCount < 1 || frameCount != std::floor(frameCount)) {
            reason = "has a frame count that is not a positive whole number";
            return false;
        }
        // "Frame Time:" is two words to the scanner, so the first is matched here and the second
        // is the label below.
        if (scan_.next() != "Frame") {
            reason = "has no \"Frame Time:\" line in MOTION" + at();
            return false;
        }
        if (!readHeaderNumber("Time", frameTime, reason)) return false;
        // Zero would put all keys at the same time and make the reported frame rate a division by
        // zero.
        if (!(frameTime > 0)) {
            reason = "has a frame time that is not positive";
            return false;
        }
        if (frameTime > 3600) {
            reason = "has a frame time of more than an hour";
            return false;
        }
        if (columns == 0) {
            reason = "has no channels to animate";
            return false;
        }
        // Multiplied as doubles, so a huge claimed count cannot wrap around and slip under the
        // limit. After this test the cast to size_t and the product frames * columns are both in
        // range.
        if (frameCount * static_cast<double>(columns) > static_cast<double>(kMaxNumbers)) {
            // The count as written, whatever its size: no conversion to an integer.
            char claimed[32];
            std::snprintf(claimed, sizeof claimed, "%.15g", frameCount);
            reason = "claims " + std::string(claimed) + " frames of " + std::to_string(columns) +
                     " numbers, more than the reader accepts";
            return false;
        }
        frames = static_cast<size_t>(frameCount);
        // Drops whatever follows the number on that line, so it is not taken for the first frame.
        scan_.line();  // the rest of the Frame Time line
        // Sized from what the file can hold (a number takes two bytes at
        // least), not from what it claims.
        motion.reserve(std::min(frames * columns, scan_.remaining() / 2 + 1));
        size_t row = 0;
        while (!scan_.atEnd()) {
            // Read before line(), which already moves the count on to the next row.
            const int lineNumber = scan_.lineNumber();
            std::string_view text = scan_.line();
            if (text.find_first_not_of(" \t\r") == std::string_view::npos) continue;
            // Blank lines were skipped above, so trailing ones raise no warning. The first surplus
            // row with content ends the reading, and what follows it is not examined.
            if (row == frames) {
                out_.warnings.push_back("rows after the " + std::to_string(frames) +
                                        " frames the file announces: ignored");
                break;
            }
            size_t got = 0;
            double value = 0;
            while (text.find_first_not_of(" \t\r") != std::string_view::npos) {
                if (!parseNumber(text, value)) {
                    reason = "has a motion value that is not a finite number (line " + std::to_string(lineNumber) + ")";
                    return false;
                }
                // One number too many is enough to know the row is wrong. It is counted but not
                // stored, and leaves got at columns + 1, which the message below reports as
                // "more".
                if (++got > columns) break;
                motion.push_back(value);
            }
            if (got != columns) {
                reason = "has " + std::string(got > columns ? "more" : "fewer") + " than " + std::to_string(columns) +
                         " numbers in frame " + std::to_string(row) + " (line " + std::to_string(lineNumber) + ")";
                return false;
            }
            ++row;
        }
        // Together with the check on each row, this guarantees the full table that the row
        // pointers in readBvhCharacter index without bounds checks.
        if (row < frames) {
            reason = "is truncated: " + std::to_string(row) + " of " + std::to_string(frames) + " frames";
            return false;
        }
        return true;
    }
};

// Unit quaternion with w first. A quaternion takes half the angle, so degrees are scaled by pi /
// 360: 90 about X gives a half angle of pi / 4 and about {0.7071, 0.7071, 0, 0}.
std::array<double, 4> axisQuaternion(Axis axis, double degrees) {
    const double half = degrees * kPi / 360.0;
    const double s = std::sin(half), c = std::cos(half);
    switch (axis) {
        case Axis::X:
            return {c, s, 0, 0};
        case Axis::Y:
            return {c, 0, s, 0};
        default:
            return {c, 0, 0, s};
    }
}

// Drops the folders and the last extension: "takes/walk.01.bvh" gives "walk.01". A dot in first
// place is kept, so ".bvh" does not become an empty name.
std::string fileStem(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// The hips: a joint named like them, else the first joint with two or more
// children (legs and spine part there), else the first joint.
int bvhHips(const ImportCharacter& c) {
    // Matches anywhere in the name and in any case, so "mixamorig:Hips" counts. With several
    // matches the first in file order wins.
    for (size_t j = 0; j < c.joints.size(); ++j) {
        std::string name = c.joints[j].name;
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (name.find("hips") != std::string::npos || name.find("pelvis") != std::string::npos)
            return static_cast<int>(j);
    }
    // End Sites count as children here, being joints like the others.
    std::vector<int> children(c.joints.size(), 0);
    for (const ImportJoint& j : c.joints)
        if (j.parent >= 0) ++children[static_cast<size_t>(j.parent)];
    for (size_t j = 0; j < c.joints.size(); ++j)
        if (children[j] >= 2) return static_cast<int>(j);
    // Index 0 needs at least one joint, which a successful parse has ensured by requiring a ROOT.
    return 0;
}

// Where the joints below the hips lie about them along each axis, over some
// poses: the lowest and highest offsets, and the span (their mean distance
// apart per pose).
struct UpEvidence {
    std::array<double, 3> low{0, 0, 0}, high{0, 0, 0}, span{0, 0, 0};
};

UpEvidence spanAboutHips(const ImportCharacter& c, int hips, const ImportClip* clip, const std::vector<double>& at) {
    // Which joints hang from the hips (or are them).
    std::vector<char> below(c.joints.size(), 0);
    for (size_t j = 0; j < c.joints.size(); ++j) {
        // Bounds the walk up the parents by the number of joints, so it ends even if the parent
        // links formed a loop.
        size_t steps = 0;
        for (int k = static_cast<int>(j); k >= 0 && steps <= c.joints.size();
             k = c.joints[static_cast<size_t>(k)].parent, ++steps)
            if (k == hips) {
                below[j] = 1;
                break;
            }
    }
    UpEvidence e;
    if (at.empty()) return e;
    for (const double t : at) {
        const auto world = jointWorldMatrices(c, sampleLocalTransforms(c, clip, t));
        const auto& h = world[static_cast<size_t>(hips)];
        // Starting at zero loses nothing, since the hips themselves lie at offset zero and belong
        // to the set.
        std::array<double, 3> low{0, 0, 0}, high{0, 0, 0};
        for (size_t j = 0; j < world.size(); ++j) {
            if (!below[j]) continue;
            for (int a = 0; a < 3; ++a) {
                // The matrices are row by row, so the translation is at 3, 7 and 11. Subtracting
                // the hips' position removes the body's travel through the scene, leaving its
                // shape.
                const double v = world[j][4 * a + 3] - h[4 * a + 3];
                low[a] = std::min(low[a], v);
                high[a] = std::max(high[a], v);
            }
        }
        // low and high keep the extremes over all poses, while span is averaged: poses 1.6 and 1.8
        // tall give 1.7. One odd pose therefore shifts the evidence less than a maximum would.
        for (int a = 0; a < 3; ++a) {
            e.low[a] = std::min(e.low[a], low[a]);
            e.high[a] = std::max(e.high[a], high[a]);
            e.span[a] += (high[a] - low[a]) / static_cast<double>(at.size());
        }
    }
    return e;
}

}  // namespace

bool readBvhCharacter(const std::string& path, const ImportReadOptions& options, ImportCharacter& character,
                      std::string& reason) {
    (void)options;
    // Cleared at once and filled only at the very end, so a failed read leaves an empty character
    // and not a partial one.
    character = ImportCharacter{};
    FileBytes bytes;
    if (!readSourceFile(path, bytes, reason)) return false;
    ImportCharacter out;
    out.format = "BVH";
    out.capturedFrames = true;
    Parser parser(reinterpret_cast<const char*>(bytes.data.get()), bytes.size, out);
    if (!parser.parse(reason)) return false;

    ImportClip clip;
    clip.name = fileStem(path);
    const size_t frames = parser.frames, columns = parser.columns;
    std::vector<double> times(frames);
    // Multiplied for each frame instead of adding up the frame time, so rounding errors do not
    // accumulate over a long capture.
    for (size_t f = 0; f < frames; ++f) times[f] = static_cast<double>(f) * parser.frameTime;
    for (const BvhJoint& joint : parser.joints) {
        bool hasRotation = false, hasPosition = false;
        // The conditional yields one of the two flags itself, and the assignment sets it. A joint
        // with both kinds of channel gets two separate clip channels.
        for (const BvhChannel& c : joint.channels) (c.rotation ? hasRotation : hasPosition) = true;
        if (hasPosition) {
            ImportChannel channel;
            channel.joint = joint.index;
            channel.path = ImportPath::Translation;
            channel.componentsPerKey = 3;
            channel.times = times;
            channel.values.resize(3 * frames);
            const auto& offset = out.joints[static_cast<size_t>(joint.index)].rest.translation;
            for (size_t f = 0; f < frames; ++f) {
                // A position channel replaces the rest offset on its axis, it is not added to it.
                // With OFFSET 0 90 0 and a lone Yposition of 95 the key is (0, 95, 0).
                std::array<double, 3> t = offset;
                // Rows lie end to end in the table. With 9 columns, frame 2 of a joint starting at
                // column 6 begins at 2 * 9 + 6 = 24.
                const double* row = parser.motion.data() + f * columns + joint.firstColumn;
                for (size_t c = 0; c < joint.channels.size(); ++c)
                    if (!joint.channels[c].rotation) t[static_cast<size_t>(joint.channels[c].axis)] = row[c];
                std::copy(t.begin(), t.end(), channel.values.begin() + 3 * f);
            }
            clip.channels.push_back(std::move(channel));
        }
        if (hasRotation) {
            ImportChannel channel;
            channel.joint = joint.index;
            channel.path = ImportPath::Rotation;
            channel.componentsPerKey = 4;
            channel.times = times;
            channel.values.resize(4 * frames);
            std::array<double, 4> previous{1, 0, 0, 0};
            for (size_t f = 0; f < frames; ++f) {
                // The channels in the file's order: R = R1 · R2 · R3.
                std::array<double, 4> q{1, 0, 0, 0};
                const double* row = parser.motion.data() + f * columns + joint.firstColumn;
                // c runs over the position channels as well and skips them, so that row[c] stays
                // in step with the file's columns. Rotations do not commute, so changing this
                // order would change the pose.
                for (size_t c = 0; c < joint.channels.size(); ++c)
                    if (joint.channels[c].rotation)
                        q = multiplyQuats(q, axisQuaternion(joint.channels[c].axis, row[c]));
                // Keys stay in one hemisphere, so each step is the short way.
                if (q[0] * previous[0] + q[1] * previous[1] + q[2] * previous[2] + q[3] * previous[3] < 0)
                    for (double& v : q) v = -v;
                // Stored after the possible sign flip, so the next key is compared with the one
                // actually written. q and -q are the same rotation, and only interpolation between
                // keys notices the difference.
                previous = q;
                std::copy(q.begin(), q.end(), channel.values.begin() + 4 * f);
            }
            clip.channels.push_back(std::move(channel));
        }
    }
    // Has to happen before the up axis is judged, as the moving poses below are sampled from
    // out.clips[0].
    out.clips.push_back(std::move(clip));

    // Up axis: the body's shape about the hips, in the rest pose and in the
    // first frames (a body stands along its up axis: legs below the hips,
    // head above). Joints above the hips are left out, as a reference joint
    // far from the body would make any axis look long.
    const int hips = bvhHips(out);
    const UpEvidence rest = spanAboutHips(out, hips, nullptr, {0.0});
    std::vector<double> firstTimes;
    // At most ten frames, fewer if the capture is shorter; there is at least one.
    for (size_t f = 0; f < std::min<size_t>(frames, 10); ++f) firstTimes.push_back(times[f]);
    const UpEvidence moving = spanAboutHips(out, hips, &out.clips[0], firstTimes);
    // X is not a candidate. Rest and moving spans are added so that either can settle it: 0.3 +
    // 0.4 along Y against 1.6 + 1.7 along Z gives Z-up, and a tie stays Y-up.
    const double scoreY = rest.span[1] + moving.span[1], scoreZ = rest.span[2] + moving.span[2];
    const char up = scoreZ > scoreY ? 'z' : 'y';
    const int axis = up == 'z' ? 2 : 1;
    char why[400];
    // A joint name can be of any length; snprintf cuts the text to the buffer, so a very long one
    // only shortens the note.
    std::snprintf(why, sizeof why,
                  "about the hips '%s', the body spans %g along Y and %g along Z in the rest pose, %g and %g in "
                  "the first %zu frames; along %c its lowest joint is %g %s the hips, its highest %g %s",
                  out.joints[static_cast<size_t>(hips)].name.c_str(), rest.span[1], rest.span[2], moving.span[1],
                  moving.span[2], firstTimes.size(), up == 'z' ? 'Z' : 'Y', std::fabs(moving.low[axis]),
                  moving.low[axis] <= 0 ? "below" : "above", std::fabs(moving.high[axis]),
                  moving.high[axis] >= 0 ? "above" : "below");
    if (up == 'z') {
        // The same change as --up z, so that forcing the axis a capture was
        // found to have changes nothing.
        out.sourceToYUp = kZUpToYUp;
        out.notes.push_back(std::string("Z-up detected: +Z becomes up, -Y the front; ") + why);
    } else {
        out.notes.push_back(std::string("Y-up detected; ") + why);
    }
    out.metresPerUnit = 0.0;  // BVH does not say its unit
    // The joint list includes the End Sites, so they are subtracted here and reported on their
    // own. A frame time of 0.04 is shown as 25 fps.
    out.notes.push_back("read " + std::to_string(out.joints.size() - parser.endSites) + " joints and " +
                        std::to_string(parser.endSites) + " End Sites (kept as joints named <parent>_end), " +
                        std::to_string(frames) + " frames at " + std::to_string(1.0 / parser.frameTime) + " fps");
    character = std::move(out);
    return true;
}
