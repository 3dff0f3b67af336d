// The ANIM file layout, stated once for the loader, the writer and the
// tests (docs/formats.md describes it for authors). Little-endian, packed:
// the magic field, uint32 boneCount, boneCount bone blocks (a name, an
// int32 key count K, K rotation keys), then an int32 translation key count T
// and T translation keys. A count of zero or less means no keys. An
// optional extension may follow (core/extension_format.h) with the chunks
// below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace anim_format {

constexpr char kMagic[] = "ANIM";  // the first four bytes
constexpr size_t kMagicSize = 4;
constexpr size_t kMagicFieldSize = 5;  // the magic and one ignored byte
constexpr size_t kBoneCountOffset = 5;
constexpr size_t kHeaderSize = 9;  // the magic field and the bone count

constexpr size_t kBoneNameSize = 21;  // skipped: blocks match bones by position
constexpr size_t kCountSize = 4;      // a key count
constexpr size_t kBoneBlockFixedSize = kBoneNameSize + kCountSize;

// Rotation key: float time, rx, ry, rz. Translation key: float time, x,
// y (the root height), z.
constexpr size_t kKeySize = 16;
constexpr size_t kKeyTimeOffset = 0;
constexpr size_t kKeyXOffset = 4;
constexpr size_t kKeyYOffset = 8;
constexpr size_t kKeyZOffset = 12;

static_assert(sizeof(kMagic) - 1 == kMagicSize, "four magic characters");
static_assert(kBoneCountOffset == kMagicFieldSize && kHeaderSize == kBoneCountOffset + 4,
              "the header is the magic field and the bone count");
static_assert(kBoneBlockFixedSize == 25, "a bone block starts with its name and key count");
static_assert(kKeyXOffset == kKeyTimeOffset + 4 && kKeyYOffset == kKeyXOffset + 4 && kKeyZOffset == kKeyYOffset + 4 &&
                  kKeySize == kKeyZOffset + 4,
              "a key is four packed floats");

// Extension chunks. "TRAN" holds translation tracks, "SCAL" scale tracks,
// with one payload layout: uint32 track count N, then N tracks, each an
// int32 bone (1 to boneCount - 1; bone 0 keeps the root's keys), a uint32
// key count K and K keys of kKeySize bytes (float time, x, y, z). The N
// tracks fill the payload exactly; at most one track per bone in a chunk.
constexpr char kTranslationTag[] = "TRAN";
constexpr char kScaleTag[] = "SCAL";
constexpr size_t kTrackCountSize = 4;
constexpr size_t kTrackBoneOffset = 0;
constexpr size_t kTrackKeyCountOffset = 4;
constexpr size_t kTrackFixedSize = 8;  // then the keys

static_assert(sizeof(kTranslationTag) - 1 == 4 && sizeof(kScaleTag) - 1 == 4, "four tag characters");
static_assert(kTrackKeyCountOffset == kTrackBoneOffset + 4 && kTrackFixedSize == kTrackKeyCountOffset + 4,
              "a track starts with its bone and its key count");

// Extension chunk "WGHT": morph target weight tracks. uint32 track count N,
// then N tracks, each a uint32 target (the index of a target in the
// skeleton's "MRPH" chunk, below kMaxMorphTarget), a uint32 key count K and
// K keys of kWeightKeySize bytes (float time, float weight), interpolated
// linearly; a step is two keys at one time. The N tracks fill the payload
// exactly; at most one track per target. A target the skeleton does not
// have is not shown.
constexpr char kWeightTag[] = "WGHT";
constexpr uint32_t kMaxMorphTarget = 1024;  // the skeleton's limit on its targets
constexpr size_t kWeightKeySize = 8;
constexpr size_t kWeightKeyValueOffset = 4;

static_assert(sizeof(kWeightTag) - 1 == 4, "four tag characters");
static_assert(kWeightKeySize == kWeightKeyValueOffset + 4, "a weight key is two packed floats");

}  // namespace anim_format
