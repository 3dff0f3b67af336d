// The ANIM writer: the one place that produces animation files. Plain records
// in file order; encodeAnim lays them out as animation/anim_format.h states
// (little-endian, packed), the layout the loader reads. Times are
// milliseconds, angles radians, rotation keys Euler angles applied Z first,
// then X, then Y.
//
// Translation and scale tracks of bones other than the root go into the
// file's extension ("TRAN" and "SCAL" chunks), morph weight tracks into a
// "WGHT" chunk, each written only when there are
// any: a file without them is byte for byte what it was before the
// extension existed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AnimRotationKey {
    float time = 0.0f;
    float rx = 0.0f, ry = 0.0f, rz = 0.0f;
};

struct AnimTranslationKey {
    float time = 0.0f;
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct AnimBoneRecord {
    std::string name;
    std::vector<AnimRotationKey> keys;
    // When set, written instead of keys.size() (for deliberately broken files).
    bool overrideKeyCount = false;
    int32_t keyCount = 0;
};

struct AnimVec3Track {
    int32_t bone = 0;                      // bone index; never 0 (bone 0 keeps the root motion keys)
    std::vector<AnimTranslationKey> keys;  // time in ms, x, y, z; a STEP is two keys at one time
};

struct AnimWeightKey {
    float time = 0.0f;  // ms
    float weight = 0.0f;
};

struct AnimWeightTrack {
    uint32_t target = 0;  // the skeleton's morph target index
    std::vector<AnimWeightKey> keys;  // a STEP is two keys at one time
};

struct AnimFile {
    uint8_t fifthMagicByte = 0;
    std::vector<AnimBoneRecord> bones;
    std::vector<AnimTranslationKey> translationKeys;
    bool overrideTranslationKeyCount = false;
    int32_t translationKeyCount = 0;
    std::vector<AnimVec3Track> translationTracks;  // written in the extension only when not empty
    std::vector<AnimVec3Track> scaleTracks;        // likewise
    std::vector<AnimWeightTrack> weightTracks;     // a "WGHT" chunk, likewise
};

// The payload of a "WGHT" chunk holding tracks.
std::string encodeAnimWeightTracks(const std::vector<AnimWeightTrack>& tracks);

// The payload of a "TRAN" or "SCAL" chunk holding tracks.
std::string encodeAnimVec3Tracks(const std::vector<AnimVec3Track>& tracks);

std::string encodeAnim(const AnimFile& file);
bool writeAnim(const std::string& path, const AnimFile& file);
