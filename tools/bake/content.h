// The demo content as files: the fighter's skeleton and skin, its skin
// texture, its three animations, its repertoire and the actor file
// "dravik.xml" that names them. Every byte follows from the code: two bakes
// write identical files.
#pragma once

#include <string>

namespace bake {

// File names inside the content folder; the XML files name the others by
// these, relative to the folder (the viewer runs there).
extern const char* const kSkeletonFile;
extern const char* const kSkinFile;
extern const char* const kRepertoireFile;
extern const char* const kActorFile;
extern const char* const kIdleFile;
extern const char* const kAmateurStepFile;
extern const char* const kEnergeticStepFile;

std::string repertoireXml();
std::string actorXml();

// Writes every file into outDir, which must exist. On failure returns false
// and says which file in error.
bool bakeContent(const std::string& outDir, std::string& error);

}  // namespace bake
