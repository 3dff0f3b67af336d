// The content folder an import writes: the actor file "dravik.xml", the
// skeleton, one animation per clip, the skin texture, the repertoire, the
// overlay font and the report "import.txt". It is written into a temporary
// folder beside the destination and renamed into place at the end, so a
// failed import leaves the destination as it was.
#pragma once

#include <string>

#include "import/conversion.h"

extern const char* const kImportSkeletonFile;
extern const char* const kImportSkinFile;
extern const char* const kImportRepertoireFile;
extern const char* const kImportActorFile;
extern const char* const kImportReportFile;

std::string importRepertoireXml(const Conversion& conversion);
std::string importActorXml();

// False when outDir cannot be replaced: it exists but is not a folder, or is
// a folder that holds files and no "import.txt" (not an earlier import).
bool checkDestination(const std::string& outDir, std::string& reason);

// Writes everything and renames it into place. Refuses, before writing, a
// repertoire larger than the viewer reads.
bool writeContentFolder(const std::string& outDir, const Conversion& conversion, const std::string& report,
                        std::string& reason);
