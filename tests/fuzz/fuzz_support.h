// What the libFuzzer targets share: a scratch folder that is the working
// directory (content names are relative to it, as in the viewer), a fresh
// set of process-wide registries for every input, a clock the targets set,
// the XML bound check, and small valid content made by our writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Animation;
class Skeleton;
struct AnimationCursor;

namespace fuzz {

// Creates the scratch folder under $TMPDIR (or /tmp), makes it the working
// directory and sends standard output (the loaders' messages) to /dev/null
// unless DRAVIK_FUZZ_VERBOSE is set. Installs the manual clock.
void initialise();

// The absolute path of the scratch folder.
const std::string& scratch();

// Writes size bytes to name in the working directory.
void writeFile(const std::string& name, const uint8_t* data, size_t size);
void writeFile(const std::string& name, const std::string& bytes);

// Destroys and rebuilds the process-wide registries (fonts, animations,
// materials, repertoires, skeletons), as at program start, so an input never
// finds what an earlier one loaded.
void freshProcessObjects();

// The time every TimeStamp reads, in microseconds.
void setClockMicroseconds(int64_t ticks);
void advanceClockMs(double ms);

// Aborts - a finding - when TinyXML builds elements deeper or with more
// attributes than the scan of core/xml_markup.h found, from any small text
// (well-formed or not), or from text that passed the viewer's checks.
void checkXmlBounds(const uint8_t* data, size_t size);

// Aborts when a refusal's reason is empty or more than one line.
void checkOneLine(const std::string& reason);

// Small valid content: skeleton, animations, repertoire, skin image, font.
std::string smallSkel(uint32_t bones);
std::string smallAnim(uint32_t bones, float durationMs, float turn);
// The same with the format extension: a bind scale on every bone, and
// translation and scale tracks (a LINEAR and a STEP one) on bones 1 and up.
std::string smallScaledSkel(uint32_t bones);
std::string smallTrackedAnim(uint32_t bones, float durationMs);
// With two morph targets, and with weight tracks for targets 0 and 1.
std::string smallMorphSkel(uint32_t bones);
std::string smallWeightedAnim(uint32_t bones, float durationMs);
std::string smallBmp(int width, int height);
std::string smallRepertoire();
std::string smallActorFile();
std::string smallWidths();
// Writes the files above under the names smallActorFile and
// smallRepertoire use: "fighter.skel", "fighter.rep.xml", "idle.anim",
// "step_amateur.anim", "step_energetic.anim", "skin.bmp", and the font
// "Tahoma.bmp" and "tahoma.dat".
void writeSmallContent();

// A loaded skeleton of the given bone count (a chain with a few skinned
// vertices), made once per count and kept.
Skeleton* chainSkeleton(uint32_t bones);

// Samples the animation at hostile times - NaN, infinities, huge, negative,
// backwards - with cursor, and feeds each pose to a skin deformer of a
// skeleton with the animation's bone count (up to a few hundred bones).
void sampleEverywhere(const Animation& animation, AnimationCursor& cursor);

}  // namespace fuzz
