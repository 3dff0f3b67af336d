/*
 * Rebuilds a character from a content folder, starting at the actor file, which names the
 * skeleton, the repertoire and the skin image. The skeleton is loaded first, since joints, mesh
 * and clips all come from it or are measured against it. Joints keep the order of the bones, so a
 * bone number serves unchanged as joint index in vertex influences and clip channels. Each
 * animation is played through the runtime and its poses are recorded as plain local transforms.
 * The first failure ends the read with a reason and leaves the character partly filled.
 */
#include "import/content_reader.h"

#include <sys/stat.h>
#include <tinyxml.h>

#include <algorithm>
#include <memory>

#include "actors/actor_xml.h"
#include "animation/animation.h"
#include "core/file_bytes.h"
#include "core/xml_markup.h"
#include "import/image_decode.h"
#include "import/import_limits.h"
#include "offline/euler_encoding.h"
#include "skeleton/skeleton.h"

namespace {

// Limits the encoded file, before anything is decoded; the side length below limits the decoded
// picture.
constexpr size_t kMaxImageBytes = size_t(64) << 20;
constexpr int kMaxImageSide = 16384;
// Key times of one animation times its bones: what one clip may become.
constexpr size_t kMaxClipValues = size_t(1) << 26;

// An XML file of the folder, through the viewer's own guarded load.
bool readXml(const std::string& path, TiXmlDocument& document, std::string& reason) {
    if (!loadXmlFile(document, path)) {
        reason = path + " does not read as the viewer's XML (missing, too large, too deep or not well-formed)";
        return false;
    }
    return true;
}

// A file the folder names: a plain name beside the actor file, never a path
// out of the folder.
bool folderFile(const std::string& dir, const char* name, std::string& path, std::string& reason) {
    // A missing name attribute arrives as null and is refused as an empty name.
    const std::string n = name ? name : "";
    if (n.empty() || n.find('/') != std::string::npos || n == "." || n == "..") {
        reason = "dravik.xml names a file that is not a plain name in the folder: \"" + n + "\"";
        return false;
    }
    path = dir + "/" + n;
    return true;
}

// The scalar part comes first in ImportQuat, and the sign test in clipOf reads its four values in
// this order.
ImportQuat toQuat(const Quaternion& q) { return {q.w, q.x, q.y, q.z}; }

bool readImage(const std::string& path, ImportImage& image, std::string& reason) {
    FileBytes bytes;
    if (!readFileBytes(path, bytes, kMaxImageBytes) || bytes.size == 0) {
        reason = path + " cannot be read";
        return false;
    }
    // The decoder gets the side limit and reports the size it found, so that the message for a
    // picture that is too large can quote it.
    const ImageDecode decode = decodeImage(bytes.data.get(), bytes.size, kMaxImageSide, image);
    switch (decode.fault) {
        case ImageFault::None: return true;
        case ImageFault::Damaged: reason = path + " does not decode"; break;
        case ImageFault::TooLarge:
            reason = path + " is " + std::to_string(decode.width) + " by " + std::to_string(decode.height) +
                     " pixels, more than the importer takes (16384 a side, " +
                     std::to_string(import_limits::kMaxImagePixels) + " in all)";
            break;
        default: reason = path + " is not an image of at most 16384 pixels a side";
    }
    return false;
}

// One animation as a clip of the folder's bones, sampled by the runtime at
// every key time of its tracks.
bool clipOf(const Skeleton& skeleton, const Animation& anim, const std::string& name, ImportClip& clip,
            std::string& reason) {
    // Channels are addressed by bone number, so an animation made for another number of bones
    // cannot be matched to this skeleton.
    const uint32_t n = skeleton.boneCount;
    if (anim.boneCount != n) {
        reason = name + " animates " + std::to_string(anim.boneCount) + " bones; the skeleton has " + std::to_string(n);
        return false;
    }
    std::vector<float> times;
    // Gathers the key times of all the tracks into one sorted list without repeats: tracks keyed
    // at 0, 100 and at 0, 50, 100 give 0, 50, 100. Every channel is then sampled at all of them,
    // so no track's key is missed.
    auto add = [&](const std::vector<float>& t) { times.insert(times.end(), t.begin(), t.end()); };
    for (const auto& t : anim.boneTracks) add(t.times);
    add(anim.rootHeightTrack.times);
    add(anim.rootPlanarTrack.times);
    add(anim.rootHeadingTrack.times);
    for (const auto& t : anim.translationTracks) add(t.track.times);
    for (const auto& t : anim.scaleTracks) add(t.track.times);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    // An animation without keys still yields one pose, at time 0, so its channels are not empty.
    if (times.empty()) times.push_back(0.0f);
    // Counts four values per key for each bone and for one more. With 63 bones that is 256 a key,
    // so 262144 keys just pass. Widening n first keeps the sum and product out of 32-bit
    // arithmetic.
    if (times.size() * (static_cast<size_t>(n) + 1) * 4 > kMaxClipValues) {
        reason = name + " has more keys than a clip may hold";
        return false;
    }
    clip.name = name;
    std::vector<ImportChannel> rotations(n), translations(n), scales(n);
    // A translation or scale channel is made only for bones that have such a track; the others
    // keep their rest value. Tracks for bone numbers outside the skeleton are passed over.
    std::vector<bool> translated(n), scaled(n);
    for (const auto& t : anim.translationTracks)
        if (t.bone < n) translated[t.bone] = true;
    for (const auto& t : anim.scaleTracks)
        if (t.bone < n) scaled[t.bone] = true;
    // Needs at least one bone, which readContentFolder makes sure of before any clip is built.
    translated[0] = true;  // the root's height, travel and heading
    std::vector<double> seconds;
    AnimationCursor cursor;
    for (float t : times) {
        // The runtime counts in milliseconds and the clip in seconds: 250 becomes 0.25. Sampling
        // still takes the original t.
        seconds.push_back(t / 1000.0);
        anim.sample(t, cursor);
        const Pose& pose = cursor.sampledPose();
        // May be null; bones then take their position and scale from the skeleton.
        const uint8_t* flags = pose.boneChannels();
        for (uint32_t b = 0; b < n; ++b) {
            const Bone& bone = skeleton.bones[b];
            const ImportQuat bind = quatFromEulerZyx({bone.rotation.x, bone.rotation.y, bone.rotation.z});
            // A key is relative to the bind rotation, so the bind goes on the left. The product is
            // the bone's complete local rotation.
            ImportQuat local = multiplyQuats(bind, toQuat(pose.rotation(b)));
            // The bind position is only the fallback: a translation in the pose replaces it and is
            // not added to it.
            ImportVec3 position{bone.position.x, bone.position.y, bone.position.z};
            if (flags && (flags[b] & kPoseTranslation)) {
                const Vec3& p = pose.boneTranslations()[b];
                position = {p.x, p.y, p.z};
            }
            if (b == 0) {
                // T(planar) · heading · T(position) · bind · T(0, height, 0) · key.
                const ImportQuat heading = toQuat(pose.rootHeading());
                // The height stands to the right of the bind rotation in the chain above, so it
                // has to be turned by it before it can join the position. A bind of 90 degrees
                // about X turns a height of 2 from (0, 2, 0) into (0, 0, 2).
                const ImportVec3 lift = transformDirection(rotationFromQuat(bind), {0, pose.rootHeight(), 0});
                // Heading turns the bone's own position and the lift together. The planar travel
                // is added afterwards because it stands outside the heading and must not be turned
                // by it.
                const ImportVec3 above = transformDirection(
                    rotationFromQuat(heading), {position[0] + lift[0], position[1] + lift[1], position[2] + lift[2]});
                const Vec3& planar = pose.rootTranslation();
                position = {planar.x + above[0], planar.y + above[1], planar.z + above[2]};
                // The heading is outermost among the rotations, so it multiplies from the left,
                // after bind and key have been joined.
                local = multiplyQuats(heading, local);
            }
            ImportChannel& r = rotations[b];
            // q and -q are the same rotation, but blending between keys of opposite sign can take
            // the long way round. A negative dot product with the previous key flips the new one:
            // after (1, 0, 0, 0), a key of (-1, 0, 0, 0) is stored as (1, 0, 0, 0). prev points
            // into the vector, so it must be used before the insert, which may move the storage.
            if (!r.values.empty()) {
                const double* prev = &r.values[r.values.size() - 4];
                if (prev[0] * local[0] + prev[1] * local[1] + prev[2] * local[2] + prev[3] * local[3] < 0)
                    for (double& v : local) v = -v;
            }
            r.values.insert(r.values.end(), local.begin(), local.end());
            if (translated[b])
                translations[b].values.insert(translations[b].values.end(), position.begin(), position.end());
            if (scaled[b]) {
                // Like the position, a scale in the pose stands in for the bind scale and does not
                // multiply it.
                Vec3 s = bone.bindScale;
                if (flags && (flags[b] & kPoseScale)) s = pose.boneScales()[b];
                scales[b].values.insert(scales[b].values.end(), {double(s.x), double(s.y), double(s.z)});
            }
        }
    }
    for (uint32_t b = 0; b < n; ++b) {
        // Completes a channel and moves it into the clip, so it may be called just once per
        // channel. All the channels share the same key times, and each holds componentsPerKey
        // values for every one of them.
        auto finish = [&](ImportChannel& ch, ImportPath path, int components) {
            ch.joint = static_cast<int>(b);
            ch.path = path;
            ch.componentsPerKey = components;
            ch.times = seconds;
            clip.channels.push_back(std::move(ch));
        };
        finish(rotations[b], ImportPath::Rotation, 4);
        if (translated[b]) finish(translations[b], ImportPath::Translation, 3);
        if (scaled[b]) finish(scales[b], ImportPath::Scale, 3);
    }
    return true;
}

// Cuts at the last dot only: "walk.fast.anim" gives "walk.fast". A name whose only dot comes
// first, such as ".anim", stays whole.
std::string stem(const std::string& file) {
    const size_t dot = file.rfind('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// The skeleton's bones as joints, each with the file's inverse bind.
void addJoints(const Skeleton& skeleton, ImportCharacter& c) {
    // Added in bone order with none left out, because parents, influences and channels refer to
    // joints by bone number.
    for (uint32_t b = 0; b < skeleton.boneCount; ++b) {
        const Bone& bone = skeleton.bones[b];
        ImportJoint j;
        j.name = bone.name;
        j.parent = bone.parent;
        // The rest pose uses the same position, Euler order and bind scale from which clipOf
        // starts, so clips and rest pose agree.
        j.rest.translation = {bone.position.x, bone.position.y, bone.position.z};
        j.rest.rotation = quatFromEulerZyx({bone.rotation.x, bone.rotation.y, bone.rotation.z});
        j.rest.scale = {bone.bindScale.x, bone.bindScale.y, bone.bindScale.z};
        j.hasInverseBind = true;
        for (int i = 0; i < 16; ++i) j.inverseBind[static_cast<size_t>(i)] = bone.inverseBind.m[i];
        c.joints.push_back(j);
    }
}

// The skin: one vertex per distinct corner (position, normal, texture
// coordinate), as the file's triangles name them.
void addSkin(const Skeleton& skeleton, ImportCharacter& c) {
    // Maps a corner to the vertex already made for it. A position used with two different normals
    // becomes two vertices, while triangles that agree in all three indices share one.
    std::map<std::array<uint32_t, 3>, uint32_t> corner;
    for (const SkinTriangle& t : skeleton.triangles) {
        ImportTriangle triangle;
        triangle.material = 0;
        for (int k = 0; k < 3; ++k) {
            const std::array<uint32_t, 3> key{t.vertices[k], t.normals[k], t.texCoords[k]};
            auto found = corner.find(key);
            if (found == corner.end()) {
                const SkinVertex& sv = skeleton.vertices[key[0]];
                ImportVertex v;
                v.position = {sv.position.x, sv.position.y, sv.position.z};
                const Vec3& normal = skeleton.normals[key[1]].normal;
                v.normal = {normal.x, normal.y, normal.z};
                const TexCoord& uv = skeleton.texCoords[key[2]];
                // Turns the vertical texture axis over: a v of 0.25 becomes 0.75.
                v.texCoord = {uv.u, 1.0 - uv.v};
                for (uint32_t i = 0; i < sv.bones.size(); ++i) v.influences.push_back({sv.bones[i], sv.weights[i]});
                // The first bone listed, whatever its weight; a vertex without bones goes to joint
                // 0.
                v.homeJoint = sv.bones.empty() ? 0 : sv.bones[0];
                // The new vertex's index is the size before it is appended, so this has to come
                // before the push_back.
                found = corner.emplace(key, static_cast<uint32_t>(c.vertices.size())).first;
                c.vertices.push_back(std::move(v));
            }
            triangle.vertices[static_cast<size_t>(k)] = found->second;
        }
        c.triangles.push_back(triangle);
    }
}

// One clip per animation file the repertoire names, however many actions
// play it.
bool addRepertoireClips(const std::string& dir, const std::string& repPath, const Skeleton& skeleton,
                        ImportCharacter& c, std::string& reason) {
    TiXmlDocument rep;
    if (!readXml(repPath, rep, reason)) return false;
    // The handle passes a missing element along as null, so one test covers a wrong root as well
    // as a missing list.
    const TiXmlElement* animations = TiXmlHandle(&rep).FirstChild("repetoire").FirstChild("animations").ToElement();
    if (!animations) {
        reason = repPath + " is not a repertoire";
        return false;
    }
    size_t entries = 0;
    for (const TiXmlElement* e = animations->FirstChildElement("anim"); e; e = e->NextSiblingElement("anim")) {
        // Counts entries, not clips: repeated names use up the limit too. Exactly
        // kMaxRepertoireEntries are still accepted.
        if (++entries > kMaxRepertoireEntries) {
            reason = repPath + " has more than " + std::to_string(kMaxRepertoireEntries) + " animations";
            return false;
        }
        std::string path;
        if (!folderFile(dir, e->Attribute("name"), path, reason)) return false;
        // The attribute cannot be null here, since folderFile has just refused a missing name.
        const std::string name = stem(e->Attribute("name"));
        bool seen = false;
        // Several actions may name the same file; a clip already made under this name is not
        // loaded again.
        for (const ImportClip& clip : c.clips) seen = seen || clip.name == name;
        if (seen) continue;
        auto anim = std::make_unique<Animation>();
        if (!anim->loadFromFile(path)) {
            reason = path + " is not an animation file the viewer reads" +
                     (anim->refusal.empty() ? std::string() : ": " + anim->refusal);
            return false;
        }
        ImportClip clip;
        if (!clipOf(skeleton, *anim, name, clip, reason)) return false;
        c.clips.push_back(std::move(clip));
    }
    return true;
}

}  // namespace

// A cheap test that does not open the actor file: a folder whose dravik.xml is broken still
// counts, and only readContentFolder reports the fault. stat follows links, so a link to a folder
// counts as well.
bool isContentFolder(const std::string& path) {
    struct stat s;
    if (stat(path.c_str(), &s) != 0 || !S_ISDIR(s.st_mode)) return false;
    const std::string actor = path + "/dravik.xml";
    return stat(actor.c_str(), &s) == 0;
}

bool readContentFolder(const std::string& dir, const ImportReadOptions& options, ImportCharacter& c,
                       std::string& reason) {
    (void)options;
    c = ImportCharacter{};
    c.format = "content folder";
    TiXmlDocument actor;
    if (!readXml(dir + "/dravik.xml", actor, reason)) return false;
    const TiXmlElement* root = actor.RootElement();
    if (!root || std::string(root->Value()) != "actor") {
        reason = "dravik.xml is not an actor file";
        return false;
    }
    // Finds the file an element of the actor names and writes the reason itself. The calls below
    // stop at the first failure, so its reason is not overwritten.
    auto named = [&](const char* element, std::string& path) {
        const TiXmlElement* e = root->FirstChildElement(element);
        if (!e) {
            reason = std::string("dravik.xml names no ") + element;
            return false;
        }
        return folderFile(dir, e->Attribute("name"), path, reason);
    };
    std::string skelPath, repPath, skinPath;
    if (!named("skeleton", skelPath) || !named("repetoire", repPath) || !named("skin", skinPath)) return false;

    Skeleton skeleton;
    if (!skeleton.load(skelPath)) {
        reason = skelPath + " is not a skeleton file the viewer reads";
        return false;
    }
    const uint32_t n = skeleton.boneCount;
    // clipOf treats bone 0 as the root without asking, so an empty skeleton has to stop here.
    if (n == 0) {
        reason = skelPath + " has no bones";
        return false;
    }
    addJoints(skeleton, c);
    addSkin(skeleton, c);
    ImportImage image;
    if (!readImage(skinPath, image, reason)) return false;
    c.images.push_back(std::move(image));
    // The only material, and so the one at index 0 that addSkin gave the triangles.
    c.materials.push_back({"skin", {1, 1, 1, 1}, 0});
    if (!addRepertoireClips(dir, repPath, skeleton, c, reason)) return false;
    c.notes.push_back("content folder " + dir + ": " + std::to_string(n) + " bones, " + std::to_string(c.clips.size()) +
                      " animations");
    return true;
}
