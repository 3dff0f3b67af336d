/*
 * Gives the fuzz drivers a scratch folder, a clock they move by hand, new registries for each
 * input, small valid content and checks that abort, which the fuzzer reports as a crash. Files are
 * written by relative name into the working folder, so initialise has to run before anything is
 * written. The small skeletons and animations are built as records in memory, name their bones
 * alike and go through the offline encoders. sampleEverywhere joins the two: it poses a chain
 * skeleton of the animation's own bone count and deforms it.
 */
#include "fuzz_support.h"

#include <tinyxml.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <new>

#include "actors/actor_xml.h"
#include "render/material_registry.h"
#include "actors/repertoire_registry.h"
#include "animation/animation.h"
#include "animation/animation_registry.h"
#include "core/timer.h"
#include "offline/anim_writer.h"
#include "offline/bmp_writer.h"
#include "offline/skel_writer.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_registry.h"
#include "skeleton/skin_deformer.h"
#include "render/bitmap_font.h"

namespace fuzz {
namespace {

std::string scratchPath;
// One tick is one microsecond, as the rate of 1000000 given to the timer says. Time stands still
// unless a driver moves it, so an input plays the same way on every run.
int64_t clockTicks = 0;
int64_t readClock() { return clockTicks; }

// Deepest element nesting and most attributes of one element below node.
void measure(const TiXmlNode* node, size_t depth, XmlMarkupBounds& found) {
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
        const TiXmlElement* element = child->ToElement();
        if (!element) continue;
        // depth is the level of the parent, so a root element, reached from the document at 0,
        // counts as 1. Text and comments were skipped above and add no depth.
        if (depth + 1 > found.depth) found.depth = depth + 1;
        size_t attributes = 0;
        for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) ++attributes;
        if (attributes > found.attributes) found.attributes = attributes;
        measure(element, depth + 1, found);
    }
}

}  // namespace

// Later calls return at once. The process stays in the new folder afterwards, which is what lets
// drivers use bare file names.
void initialise() {
    static bool done = false;
    if (done) return;
    done = true;
    const char* tmp = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset; otherwise the folder would be made in the
    // filesystem root.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dravik-fuzz-XXXXXX";
    // mkdtemp replaces the X's inside pattern itself, so the chdir after it and the stored path
    // both see the real name.
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) {
        std::perror("fuzz scratch folder");
        std::abort();
    }
    scratchPath = pattern;
    // Only stdout is silenced; the failure messages of the checks go to stderr and still appear.
    if (!std::getenv("DRAVIK_FUZZ_VERBOSE")) {
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    }
    Timer::setCounterSource(readClock, 1000000);
    Timer::initialise();
}

const std::string& scratch() { return scratchPath; }

// An existing file is replaced. Size 0 leaves an empty file and never touches data, and a file
// that cannot be opened or fully written aborts, so no driver goes on with half its content.
void writeFile(const std::string& name, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

void writeFile(const std::string& name, const std::string& bytes) {
    writeFile(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Each registry is destroyed and built again in the same storage, so the globals keep their
// addresses and are live objects again when the program ends. Whatever still uses registry
// contents must be gone first, which is why the drivers keep their fighters in an inner block.
void freshProcessObjects() {
    // Reverse order of construction, then construction order again.
    skeletonRegistry.~SkeletonRegistry();
    repertoireRegistry.~RepertoireRegistry();
    materialRegistry.~MaterialRegistry();
    animationRegistry.~AnimationRegistry();
    fontRegistry.~FontRegistry();
    new (&fontRegistry) FontRegistry();
    new (&animationRegistry) AnimationRegistry();
    new (&materialRegistry) MaterialRegistry();
    new (&repertoireRegistry) RepertoireRegistry();
    new (&skeletonRegistry) SkeletonRegistry();
}

void setClockMicroseconds(int64_t ticks) { clockTicks = ticks; }
// Fractions of a microsecond are dropped: 16.0 ms adds 16000 ticks. A step of 1e7 ms adds
// 10000000000, more than 32 bits hold.
void advanceClockMs(double ms) { clockTicks += static_cast<int64_t>(ms * 1000.0); }

// The scan may find more than TinyXML builds but never less, since the guard relies on its
// figures. The text is parsed twice, without the guard and with it, and each tree is measured
// against the same scan.
void checkXmlBounds(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const XmlMarkupBounds bounds = xmlMarkupBounds(text);
    auto fail = [&](const char* what, const XmlMarkupBounds& built) {
        std::fprintf(stderr, "XML bounds (%s): scan found depth %zu attributes %zu, TinyXML built depth %zu attributes %zu\n",
                     what, bounds.depth, bounds.attributes, built.depth, built.attributes);
        std::abort();
    };
    // What TinyXML builds, even from text it then refuses, stays within what
    // the scan found. Inputs this small cannot nest deep enough to hurt
    // TinyXML's recursion, so it reads them unguarded.
    if (size <= 16384) {
        TiXmlDocument unguarded;
        unguarded.Parse(text.c_str(), nullptr,
                        xmlReadsAsUtf8(text) ? TIXML_DEFAULT_ENCODING : TIXML_ENCODING_LEGACY);
        XmlMarkupBounds built;
        measure(&unguarded, 0, built);
        if (built.depth > bounds.depth || built.attributes > bounds.attributes) fail("unguarded", built);
    }
    TiXmlDocument document;
    // A refusal by the guarded parse is a valid outcome, so only an accepted document is measured,
    // and it must also keep within the fixed limits.
    if (!parseXmlText(document, text.c_str(), text.size())) return;
    XmlMarkupBounds built;
    measure(&document, 0, built);
    if (built.depth > bounds.depth || built.attributes > bounds.attributes || built.depth > kMaxXmlDepth ||
        built.attributes > kMaxXmlAttributes)
        fail("guarded", built);
}

namespace {

// Builds a single chain of bones with a strip of vertices beside it. bones must be at least 1,
// because vertices pick their bones by remainder.
SkelFile smallSkelFile(uint32_t bones, bool scaled) {
    SkelFile file;
    for (uint32_t i = 0; i < bones; ++i) {
        SkelBoneRecord bone;
        bone.name = i == 0 ? "pelvis" : "bone" + std::to_string(i);
        bone.position = {0.0f, 0.25f, 0.0f};
        bone.rotation = {0.1f * static_cast<float>(i % 3), 0.0f, 0.05f};
        // Each bone hangs from the one before it; the first gets -1, meaning no parent.
        bone.parent = static_cast<int32_t>(i) - 1;
        file.bones.push_back(bone);
        // Every odd bone is mirrored in z: bone 1 gets 1.1, 1, -1 and bone 2 gets 1.2, 1, 1.
        if (scaled) file.bindScales.push_back({1.0f + 0.1f * static_cast<float>(i % 3), 1.0f, i % 2 ? -1.0f : 1.0f});
    }
    // Needs every bone and bind scale in place, so it comes after the loop.
    setInverseBindsFromBindPose(file);
    // At least four vertices, so even a single bone gets two triangles: 0 1 2 and 1 2 3.
    const uint32_t vertices = bones < 4 ? 4 : bones;
    for (uint32_t v = 0; v < vertices; ++v) {
        SkelVertexRecord vertex;
        vertex.position = {static_cast<float>(v % 2), 0.25f * static_cast<float>(v), 0.0f};
        // The second bone wraps round: with 3 bones, vertex 2 follows bones 2 and 0. With one bone
        // both entries are 0, and the weights still add up to 1.
        vertex.bones = {static_cast<int32_t>(v % bones), static_cast<int32_t>((v + 1) % bones)};
        vertex.weights = {0.75f, 0.25f};
        file.vertices.push_back(vertex);
        file.normals.push_back({0.0f, 0.0f, 1.0f});
        file.texCoords.push_back({0.5f, 0.5f});
    }
    for (uint32_t t = 0; t + 2 < vertices; ++t) {
        SkelTriangleRecord triangle;
        triangle.vertices = {t, t + 1, t + 2};
        triangle.normals = {t, t + 1, t + 2};
        triangle.texCoords = {t, t + 1, t + 2};
        file.triangles.push_back(triangle);
    }
    return file;
}

}  // namespace

// An empty reason fails too: a reader that refuses must say why.
void checkOneLine(const std::string& reason) {
    if (reason.empty() || reason.find_first_of("\n\r") != std::string::npos) {
        std::fprintf(stderr, "a refusal in other than one line: [%s]\n", reason.c_str());
        std::abort();
    }
}

std::string smallSkel(uint32_t bones) { return encodeSkel(smallSkelFile(bones, false)); }

std::string smallScaledSkel(uint32_t bones) { return encodeSkel(smallSkelFile(bones, true)); }

std::string smallMorphSkel(uint32_t bones) {
    SkelFile file = smallSkelFile(bones, false);
    const uint32_t vertices = uint32_t(file.vertices.size());
    // One dense target over every vertex and normal, one sparse over two.
    MorphTarget dense, sparse;
    dense.name = "swell";
    dense.positions.dense = dense.normals.dense = true;
    for (uint32_t v = 0; v < vertices; ++v) {
        dense.positions.deltas.emplace_back(0.1f, 0.0f, 0.05f * static_cast<float>(v));
        dense.normals.deltas.emplace_back(0.0f, 0.1f, 0.0f);
    }
    sparse.name = "dent";
    sparse.defaultWeight = 0.25f;
    // There are at least four vertices, so the last index is 3 or more and the two stay distinct
    // and rising.
    sparse.positions.indices = {1, vertices - 1};
    sparse.positions.deltas = {Vec3(0.0f, -0.2f, 0.0f), Vec3(0.3f, 0.0f, 0.0f)};
    file.morphTargets = {dense, sparse};
    return encodeSkel(file);
}

std::string smallWeightedAnim(uint32_t bones, float durationMs) {
    AnimFile file;
    for (uint32_t i = 0; i < bones; ++i) {
        AnimBoneRecord bone;
        bone.name = i == 0 ? "pelvis" : "bone" + std::to_string(i);
        bone.keys = {{0.0f, 0.0f, 0.1f, 0.0f}, {durationMs, 0.2f, 0.0f, 0.1f}};
        file.bones.push_back(bone);
    }
    // A LINEAR weight and a STEP one (two keys at one time).
    file.weightTracks = {{0, {{0.0f, 0.0f}, {durationMs, 1.0f}}},
                         {1, {{0.0f, 1.0f}, {durationMs / 2, 1.0f}, {durationMs / 2, 0.0f}}}};
    file.translationKeys = {{0.0f, 0.0f, 1.0f, 0.0f}, {durationMs, 0.0f, 1.0f, 0.5f}};
    return encodeAnim(file);
}

// turn is held over the first half and fades to 0 by the end; with 400 ms the keys stand at 0, 200
// and 400. Different turns make the animations of the small content differ in pose.
std::string smallAnim(uint32_t bones, float durationMs, float turn) {
    AnimFile file;
    for (uint32_t i = 0; i < bones; ++i) {
        AnimBoneRecord bone;
        bone.name = i == 0 ? "pelvis" : "bone" + std::to_string(i);
        bone.keys = {{0.0f, 0.0f, turn, 0.0f}, {durationMs / 2, 0.3f, turn, 0.1f}, {durationMs, 0.0f, 0.0f, 0.2f}};
        file.bones.push_back(bone);
    }
    file.translationKeys = {{0.0f, 0.0f, 1.0f, 0.0f}, {durationMs, 0.0f, 1.0f, 0.5f}};
    return encodeAnim(file);
}

std::string smallTrackedAnim(uint32_t bones, float durationMs) {
    AnimFile file;
    for (uint32_t i = 0; i < bones; ++i) {
        AnimBoneRecord bone;
        bone.name = i == 0 ? "pelvis" : "bone" + std::to_string(i);
        bone.keys = {{0.0f, 0.0f, 0.1f, 0.0f}, {durationMs, 0.2f, 0.0f, 0.1f}};
        file.bones.push_back(bone);
        // The root gets no tracks of its own here; its movement comes from the file's
        // translationKeys.
        if (i == 0) continue;
        const int32_t index = static_cast<int32_t>(i);
        // A LINEAR translation, and a STEP scale (two keys at one time).
        file.translationTracks.push_back({index, {{0.0f, 0.0f, 0.25f, 0.0f}, {durationMs, 0.1f, 0.3f, 0.0f}}});
        // With 400 ms the scale stays 1 up to 200 and jumps there to 2, 0.5, -1, so a mirrored
        // axis is sampled as well.
        file.scaleTracks.push_back(
            {index, {{0.0f, 1.0f, 1.0f, 1.0f}, {durationMs / 2, 1.0f, 1.0f, 1.0f}, {durationMs / 2, 2.0f, 0.5f, -1.0f}}});
    }
    file.translationKeys = {{0.0f, 0.0f, 1.0f, 0.0f}, {durationMs, 0.0f, 1.0f, 0.5f}};
    return encodeAnim(file);
}

std::string smallBmp(int width, int height) {
    RgbImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.at(x, y);
            // The cast wraps beyond 255: in a 16 pixel wide image, x = 7 gives 280, stored as 24.
            p[0] = static_cast<uint8_t>(x * 40);
            p[1] = static_cast<uint8_t>(y * 40);
            p[2] = 200;
        }
    return encodeBmp(image);
}

// Two animations answer step_forward and differ in their attribute, so playing that action
// involves a real choice. The file names must match those writeSmallContent writes.
std::string smallRepertoire() {
    return "<?xml version=\"1.0\" ?>\n<repetoire>\n  <animations>\n"
           "    <anim name=\"idle.anim\">\n      <action s=\"idle\"/>\n    </anim>\n"
           "    <anim name=\"step_amateur.anim\">\n      <att s=\"amateur\" w=\"1\"/>\n"
           "      <action s=\"step_forward\"/>\n    </anim>\n"
           "    <anim name=\"step_energetic.anim\">\n      <att s=\"energetic\" w=\"1\"/>\n"
           "      <action s=\"step_forward\"/>\n    </anim>\n  </animations>\n</repetoire>\n";
}

std::string smallActorFile() {
    return "<?xml version=\"1.0\" ?>\n<actor>\n  <skeleton name=\"fighter.skel\"/>\n"
           "  <repetoire name=\"fighter.rep.xml\"/>\n  <skin name=\"skin.bmp\"/>\n</actor>\n";
}

std::string smallWidths() {
    std::string widths(128, '\0');
    // One byte per character code, cycling through 2, 3 and 4; code 65 gets 4.
    for (int i = 0; i < 128; ++i) widths[static_cast<size_t>(i)] = static_cast<char>(2 + i % 3);
    return widths;
}

// The skeleton and the animations all use three bones, and the names are those that the actor and
// repertoire texts refer to.
void writeSmallContent() {
    writeFile("fighter.skel", smallSkel(3));
    writeFile("idle.anim", smallAnim(3, 400.0f, 0.0f));
    writeFile("step_amateur.anim", smallAnim(3, 600.0f, 0.2f));
    writeFile("step_energetic.anim", smallAnim(3, 300.0f, -0.3f));
    writeFile("fighter.rep.xml", smallRepertoire());
    writeFile("skin.bmp", smallBmp(4, 4));
    writeFile("Tahoma.bmp", smallBmp(16, 16));
    writeFile("tahoma.dat", smallWidths());
}

// Builds one skeleton per bone count and keeps it until the program ends. The map owns it, so
// callers must not delete it, and freshProcessObjects leaves it alone.
Skeleton* chainSkeleton(uint32_t bones) {
    static std::map<uint32_t, std::unique_ptr<Skeleton>> made;
    auto& slot = made[bones];
    if (!slot) {
        const std::string bytes = smallSkel(bones);
        slot = std::make_unique<Skeleton>();
        if (!slot->loadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) std::abort();
    }
    return slot.get();
}

// The cursor is the caller's and carries its state from one sample to the next, and from one call
// to the next.
void sampleEverywhere(const Animation& animation, AnimationCursor& cursor) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float d = animation.duration;
    // The times jump forwards and backwards on purpose, with NaN and infinities between ordinary
    // ones, so a cursor must also recover from a bad time.
    const float times[] = {0.0f, d * 0.5f, d, d + 1.0f, nan, inf, -inf, -1.0f, 1e30f, d * 0.25f, 0.0f,
                           std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(), -nan};
    std::unique_ptr<SkinDeformer> mesh;
    // Zero bones would break the chain builder's remainders, and above 300 the animation is
    // sampled without a mesh, which bounds the size of the cached skeletons.
    if (animation.boneCount > 0 && animation.boneCount <= 300)
        mesh = std::make_unique<SkinDeformer>(chainSkeleton(animation.boneCount));
    for (float t : times) {
        animation.sample(t, cursor);
        if (mesh) {
            mesh->applyPose(cursor.sampledPose());
            mesh->deform();
            // A cross-fade from the rest, whose lone channels fade from the bind pose.
            Pose faded;
            faded.blend(Pose(animation.boneCount), cursor.sampledPose(), 0.5f, mesh->skeleton->bones.data());
            mesh->applyPose(faded);
            mesh->deform();
        }
    }
    if (mesh) {
        // The plain loops as well as the fast ones.
        mesh->setSkinKernel(SkinKernel::Reference);
        mesh->deform();
        // Every chain skeleton names its first bone pelvis, so this lookup has a bone to find; the
        // result is not compared with anything.
        mesh->boneModelMatrix("pelvis");
    }
}

}  // namespace fuzz
