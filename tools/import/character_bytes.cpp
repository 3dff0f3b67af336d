/*
 * Turns a character into one flat run of bytes and rebuilds it from such a run. The fields carry
 * no tags, so the write and read helpers must visit the same fields in the same order and width,
 * and a layout change has to be made in both, along with the minimum record sizes that the reader
 * checks counts against. Reading goes through Fields, which keeps the first refusal while later
 * reads carry on, so the result is judged near the end rather than after each field. Indices
 * between lists are checked last, once every list has its final size.
 */
#include "import/character_bytes.h"

#include <cstring>

#include "core/byte_reader.h"
#include "import/import_limits.h"
#include "offline/byte_writer.h"

namespace {

// The bytes hold no other mark of their layout, so data written under a changed layout but the
// same magic would be misread instead of turned away.
constexpr char kMagic[4] = {'D', 'C', 'H', '1'};

// The fewest bytes one record of each list takes: a count is checked
// against them before anything is allocated.
constexpr size_t kStringBytes = 4;
// With an empty name: 4 for its length, 4 for the parent, 80 for the rest transform (3 + 4 + 3
// doubles), 128 for each of the two matrices and 1 for the flag, 345 in all. These sizes must
// never exceed what the writer emits for the smallest record, or valid input would be refused; too
// small a value only loosens the bound.
constexpr size_t kJointBytes = kStringBytes + 4 + 10 * 8 + 16 * 8 + 1 + 16 * 8;
// Eight doubles (position 3, normal 3, texture coordinate 2), the home joint and the influence
// count: 72 bytes for a vertex without influences.
constexpr size_t kVertexBytes = 8 * 8 + 4 + 4;
constexpr size_t kInfluenceBytes = 4 + 4;
constexpr size_t kTriangleBytes = 3 * 4 + 4;
constexpr size_t kMaterialBytes = kStringBytes + 4 * 4 + 4;
constexpr size_t kImageBytes = 4 + 4;
constexpr size_t kClipBytes = kStringBytes + 4;
// Joint, path, interpolation, components per key, first morph target, then the two counts of times
// and values: 22 bytes for a channel without keys.
constexpr size_t kChannelBytes = 4 + 1 + 1 + 4 + 4 + 4 + 4;
constexpr size_t kMorphTargetBytes = kStringBytes + 8 + 4 + 4;

// --- writing ----------------------------------------------------------------

void f64(ByteWriter& w, double v) {
    // The bit pattern is copied and sent lowest byte first, so the result doesn't depend on the
    // machine's byte order and the value returns exactly. 1.0 (0x3FF0000000000000) becomes six
    // zero bytes, then F0 and 3F.
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) w.u8(static_cast<uint8_t>(bits >> (8 * i)));
}

// Writes no count, because N is part of the type and the reader's array has the same N.
template <size_t N>
void f64s(ByteWriter& w, const std::array<double, N>& values) {
    for (double v : values) f64(w, v);
}

// Counts are stored in 32 bits, so a list must have fewer than 2^32 entries for its count to match
// what follows.
void count(ByteWriter& w, size_t n) { w.u32(static_cast<uint32_t>(n)); }

void text(ByteWriter& w, const std::string& s) {
    count(w, s.size());
    w.raw(s.data(), s.size());
}

void doubles(ByteWriter& w, const std::vector<double>& values) {
    count(w, values.size());
    for (double v : values) f64(w, v);
}

void vectors(ByteWriter& w, const std::vector<std::array<double, 3>>& values) {
    count(w, values.size());
    for (const auto& v : values) f64s(w, v);
}

void writeJoint(ByteWriter& w, const ImportJoint& j) {
    text(w, j.name);
    w.i32(j.parent);
    f64s(w, j.rest.translation);
    f64s(w, j.rest.rotation);
    f64s(w, j.rest.scale);
    f64s(w, j.above);
    w.u8(j.hasInverseBind ? 1 : 0);
    f64s(w, j.inverseBind);
}

void writeVertex(ByteWriter& w, const ImportVertex& v) {
    f64s(w, v.position);
    f64s(w, v.normal);
    f64s(w, v.texCoord);
    w.i32(v.homeJoint);
    count(w, v.influences.size());
    for (const ImportInfluence& inf : v.influences) {
        w.i32(inf.joint);
        w.f32(inf.weight);
    }
}

void writeChannel(ByteWriter& w, const ImportChannel& c) {
    w.i32(c.joint);
    // The enumerators' numeric values are part of the format: reordering ImportPath or
    // ImportInterpolation would change the meaning of existing bytes.
    w.u8(static_cast<uint8_t>(c.path));
    w.u8(static_cast<uint8_t>(c.interpolation));
    w.i32(c.componentsPerKey);
    w.i32(c.firstMorphTarget);
    doubles(w, c.times);
    doubles(w, c.values);
}

void writeMorphTarget(ByteWriter& w, const ImportMorphTarget& m) {
    text(w, m.name);
    f64(w, m.defaultWeight);
    vectors(w, m.positionDeltas);
    vectors(w, m.normalDeltas);
}

void writeLines(ByteWriter& w, const std::vector<std::string>& lines) {
    count(w, lines.size());
    for (const std::string& line : lines) text(w, line);
}

// --- reading ----------------------------------------------------------------

// A ByteReader that remembers its first refusal, so that a record is read
// field after field and checked once.
class Fields {
public:
    Fields(const uint8_t* data, size_t size) : in_(data, size) {}

    bool ok() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    // Keeps only the first reason, since later ones may merely follow from it. It always returns
    // false, which lets callers chain it after a failed read with || or a comma.
    bool fail(const std::string& why) {
        if (why_.empty()) why_ = why;
        return false;
    }
    bool atEnd() const { return in_.remaining() == 0; }
    bool fits(size_t n) const { return n <= in_.remaining(); }

    // After a failure the getters built on this still return a value, which means nothing once
    // ok() is false.
    bool bytes(void* out, size_t n) { return in_.bytes(out, n) || fail("it is cut short"); }
    uint8_t u8() {
        uint8_t v = 0;
        bytes(&v, 1);
        return v;
    }
    int32_t i32() {
        int32_t v = 0;
        if (!in_.i32(v)) fail("it is cut short");
        return v;
    }
    float f32() {
        float v = 0;
        if (!in_.f32(v)) fail("it is cut short");
        return v;
    }
    double f64() {
        uint8_t b[8] = {};
        bytes(b, 8);
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= uint64_t(b[i]) << (8 * i);
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    template <size_t N>
    void f64s(std::array<double, N>& out) {
        for (double& v : out) v = f64();
    }
    // A count of records of at least recordBytes each, at most most of them.
    size_t count(size_t recordBytes, size_t most, const char* what) {
        uint32_t n = 0;
        // Each refusal returns 0, so the caller's resize leaves an empty list and its loop does
        // nothing. Only a count that passes all three tests reaches an allocation: 50 vertices of
        // at least 72 bytes need 3600 bytes remaining, and with 3599 they are refused.
        if (!in_.u32(n)) return fail("it is cut short"), 0;
        if (n > most) return fail(std::string("it has more ") + what + " than the conversion takes"), 0;
        if (!in_.fits(n, recordBytes)) return fail(std::string("it claims more ") + what + " than it holds"), 0;
        return n;
    }
    std::string text() {
        // SIZE_MAX as the limit means no cap of its own: the length is held down only by the bytes
        // that remain, one per character. The other callers passing SIZE_MAX rely on their record
        // size in the same way.
        const size_t n = count(1, SIZE_MAX, "text");
        std::string s(n, '\0');
        if (n > 0) bytes(&s[0], n);
        return s;
    }
    void doubles(std::vector<double>& out, const char* what) {
        out.resize(count(8, SIZE_MAX, what));
        for (double& v : out) v = f64();
    }
    void vectors(std::vector<std::array<double, 3>>& out) {
        // 24 is three doubles of 8 bytes, the size of one delta.
        out.resize(count(24, SIZE_MAX, "morph deltas"));
        for (auto& v : out) f64s(v);
    }

private:
    ByteReader in_;
    std::string why_;
};

void readJoint(Fields& in, ImportJoint& j) {
    j.name = in.text();
    j.parent = in.i32();
    in.f64s(j.rest.translation);
    in.f64s(j.rest.rotation);
    in.f64s(j.rest.scale);
    in.f64s(j.above);
    const uint8_t hasInverseBind = in.u8();
    // Any other value is refused rather than taken as true.
    if (hasInverseBind > 1) in.fail("it has a joint whose bind flag is neither 0 nor 1");
    j.hasInverseBind = hasInverseBind == 1;
    in.f64s(j.inverseBind);
}

void readVertex(Fields& in, ImportVertex& v) {
    in.f64s(v.position);
    in.f64s(v.normal);
    in.f64s(v.texCoord);
    v.homeJoint = in.i32();
    v.influences.resize(in.count(kInfluenceBytes, SIZE_MAX, "influences"));
    for (ImportInfluence& inf : v.influences) {
        inf.joint = in.i32();
        inf.weight = in.f32();
    }
}

void readImage(Fields& in, ImportImage& image) {
    image.width = in.i32();
    image.height = in.i32();
    if (!in.ok()) return;
    // The signs are tested before the casts, as a negative size would turn into a huge unsigned
    // one. Two positive 32-bit sizes multiplied in 64 bits cannot overflow, so the comparison with
    // the limit is exact.
    if (image.width <= 0 || image.height <= 0 ||
        uint64_t(image.width) * uint64_t(image.height) > import_limits::kMaxImagePixels) {
        in.fail("it has an image that is empty or larger than the conversion takes");
        return;
    }
    const size_t bytes = size_t(image.width) * size_t(image.height) * 4;
    // Sized only once the pixels are known to be there.
    if (!in.fits(bytes)) {
        in.fail("it claims more pixels than it holds");
        return;
    }
    image.rgba.resize(bytes);
    in.bytes(image.rgba.data(), bytes);
}

void readChannel(Fields& in, ImportChannel& c) {
    c.joint = in.i32();
    const uint8_t path = in.u8();
    const uint8_t interpolation = in.u8();
    // The comparison relies on Weights and CubicSpline being the last enumerators; one added after
    // them would be refused until this test names it.
    if (path > static_cast<uint8_t>(ImportPath::Weights) ||
        interpolation > static_cast<uint8_t>(ImportInterpolation::CubicSpline))
        in.fail("it has a channel of no known kind");
    c.path = static_cast<ImportPath>(path);
    c.interpolation = static_cast<ImportInterpolation>(interpolation);
    c.componentsPerKey = in.i32();
    c.firstMorphTarget = in.i32();
    in.doubles(c.times, "key times");
    in.doubles(c.values, "key values");
    if (!in.ok()) return;
    const size_t valuesPerKey = c.interpolation == ImportInterpolation::CubicSpline ? 3 : 1;
    // A component count of zero or less gives stride 0, which the next test refuses before it can
    // divide by it.
    const size_t stride = c.componentsPerKey > 0 ? size_t(c.componentsPerKey) * valuesPerKey : 0;
    // Dividing the values avoids a product of keys and stride that might overflow. A cubic
    // rotation has stride 4 * 3 = 12, so 10 keys need exactly 120 values: 125 also divide to 10
    // but leave 5 over and are refused. A channel with no keys and no values passes.
    if (stride == 0 || c.values.size() / stride != c.times.size() || c.values.size() % stride != 0)
        in.fail("it has a channel whose keys and values do not match");
}

void readMorphTarget(Fields& in, ImportMorphTarget& m) {
    m.name = in.text();
    m.defaultWeight = in.f64();
    in.vectors(m.positionDeltas);
    in.vectors(m.normalDeltas);
}

void readLines(Fields& in, std::vector<std::string>& lines) {
    lines.resize(in.count(kStringBytes, SIZE_MAX, "lines"));
    for (std::string& line : lines) line = in.text();
}

// -1 stands for "none" only where the caller allows it; other negative indices fail. The sign is
// tested before the cast to size_t.
bool inRange(int index, size_t size, bool noneAllowed) {
    return (noneAllowed && index == -1) || (index >= 0 && size_t(index) < size);
}

// Every index names a record of its list, and every morph target holds a
// delta per vertex: what the conversion relies on before it checks more.
bool indicesInRange(const ImportCharacter& c, std::string& reason) {
    // The first bad index ends the search: the comma expression stores the reason, then returns
    // false. A vertex always needs a real home joint, so a character with vertices but no joints
    // is refused here.
    const size_t joints = c.joints.size();
    for (const ImportJoint& j : c.joints)
        if (!inRange(j.parent, joints, true)) return reason = "a joint's parent is out of range", false;
    for (const ImportVertex& v : c.vertices) {
        if (!inRange(v.homeJoint, joints, false)) return reason = "a vertex's home joint is out of range", false;
        for (const ImportInfluence& inf : v.influences)
            if (!inRange(inf.joint, joints, false)) return reason = "an influence's joint is out of range", false;
    }
    for (const ImportTriangle& t : c.triangles) {
        for (uint32_t v : t.vertices)
            if (v >= c.vertices.size()) return reason = "a triangle's vertex is out of range", false;
        if (!inRange(t.material, c.materials.size(), true))
            return reason = "a triangle's material is out of range", false;
    }
    for (const ImportMaterial& m : c.materials)
        if (!inRange(m.image, c.images.size(), true)) return reason = "a material's image is out of range", false;
    for (const ImportClip& clip : c.clips)
        for (const ImportChannel& ch : clip.channels)
            if (!inRange(ch.joint, joints, false)) return reason = "a channel's joint is out of range", false;
    for (const ImportMorphTarget& m : c.morphTargets)
        if (m.positionDeltas.size() != c.vertices.size() || m.normalDeltas.size() != c.vertices.size())
            return reason = "a morph target has not one delta per vertex", false;
    return true;
}

}  // namespace

std::string characterToBytes(const ImportCharacter& c) {
    ByteWriter w;
    w.raw(kMagic, sizeof kMagic);
    f64s(w, c.sourceToYUp);
    f64(w, c.metresPerUnit);
    count(w, c.joints.size());
    for (const ImportJoint& j : c.joints) writeJoint(w, j);
    count(w, c.vertices.size());
    for (const ImportVertex& v : c.vertices) writeVertex(w, v);
    count(w, c.triangles.size());
    for (const ImportTriangle& t : c.triangles) {
        for (uint32_t v : t.vertices) w.u32(v);
        w.i32(t.material);
    }
    count(w, c.materials.size());
    for (const ImportMaterial& m : c.materials) {
        text(w, m.name);
        for (float f : m.baseColor) w.f32(f);
        w.i32(m.image);
    }
    count(w, c.images.size());
    for (const ImportImage& image : c.images) {
        w.i32(image.width);
        w.i32(image.height);
        // No byte count goes with the pixels: the reader derives it as width * height * 4, so rgba
        // must hold exactly that many bytes or everything after it is read from the wrong place.
        w.raw(image.rgba.data(), image.rgba.size());
    }
    count(w, c.clips.size());
    for (const ImportClip& clip : c.clips) {
        text(w, clip.name);
        count(w, clip.channels.size());
        for (const ImportChannel& channel : clip.channels) writeChannel(w, channel);
    }
    count(w, c.morphTargets.size());
    for (const ImportMorphTarget& m : c.morphTargets) writeMorphTarget(w, m);
    writeLines(w, c.notes);
    writeLines(w, c.warnings);
    return w.take();
}

// Fills c in place and sets reason only when it returns false. After a failure c may be partly
// filled, with indices that were never checked, so the caller must not use it.
bool characterFromBytes(const uint8_t* bytes, size_t size, ImportCharacter& c, std::string& reason) {
    Fields in(bytes, size);
    char magic[4] = {};
    if (!in.bytes(magic, 4) || std::memcmp(magic, kMagic, 4) != 0) {
        reason = "it is not a character's bytes";
        return false;
    }
    using namespace import_limits;
    in.f64s(c.sourceToYUp);
    c.metresPerUnit = in.f64();
    c.joints.resize(in.count(kJointBytes, kMaxJoints, "joints"));
    for (ImportJoint& j : c.joints) readJoint(in, j);
    c.vertices.resize(in.count(kVertexBytes, kMaxVertices, "vertices"));
    // Stops at the first refusal instead of walking through the remaining vertices, which then
    // keep their defaults; the ok() test near the end still rejects the whole character.
    for (size_t v = 0; v < c.vertices.size() && in.ok(); ++v) readVertex(in, c.vertices[v]);
    c.triangles.resize(in.count(kTriangleBytes, kMaxTriangles, "triangles"));
    for (ImportTriangle& t : c.triangles) {
        // Read as signed and cast back, which restores an unsigned index above 2^31 - 1 unchanged.
        // Its range is tested in indicesInRange.
        for (uint32_t& v : t.vertices) v = static_cast<uint32_t>(in.i32());
        t.material = in.i32();
    }
    c.materials.resize(in.count(kMaterialBytes, SIZE_MAX, "materials"));
    for (ImportMaterial& m : c.materials) {
        m.name = in.text();
        for (float& f : m.baseColor) f = in.f32();
        m.image = in.i32();
    }
    c.images.resize(in.count(kImageBytes, SIZE_MAX, "images"));
    for (size_t i = 0; i < c.images.size() && in.ok(); ++i) readImage(in, c.images[i]);
    c.clips.resize(in.count(kClipBytes, kMaxClips, "clips"));
    for (size_t k = 0; k < c.clips.size() && in.ok(); ++k) {
        ImportClip& clip = c.clips[k];
        clip.name = in.text();
        clip.channels.resize(in.count(kChannelBytes, SIZE_MAX, "channels"));
        for (size_t ch = 0; ch < clip.channels.size() && in.ok(); ++ch) readChannel(in, clip.channels[ch]);
    }
    c.morphTargets.resize(in.count(kMorphTargetBytes, SIZE_MAX, "morph targets"));
    for (size_t m = 0; m < c.morphTargets.size() && in.ok(); ++m) readMorphTarget(in, c.morphTargets[m]);
    readLines(in, c.notes);
    readLines(in, c.warnings);
    // Left-over bytes mean that the layout read is not the one written, so they count as a
    // refusal. The test is skipped after an earlier failure, where the position says nothing.
    if (in.ok() && !in.atEnd()) in.fail("it has bytes after its end");
    if (!in.ok()) {
        reason = in.why();
        return false;
    }
    // Runs only on a complete read, because it compares indices with the final sizes of lists that
    // may come later in the bytes, such as a material's image.
    return indicesInRange(c, reason);
}
