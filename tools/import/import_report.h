// "import.txt": a plain report of one import, for the person who ran it and
// for tests. Lines beginning with a lowercase word and a colon are facts;
// "transform:" and "clip:" lines are laid out to be read back by programs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "import/character.h"
#include "import/conversion.h"

struct ImportTiming {
    std::string step;
    double seconds = 0;
};

std::string importReport(const std::string& input, const std::string& formatLabel, const ImportCharacter& character,
                         const ConversionOptions& options, const Conversion& conversion,
                         const std::vector<ImportTiming>& timings);

// Every warning of the front end and the conversion, one line each.
std::vector<std::string> allWarnings(const ImportCharacter& character, const Conversion& conversion);

// What the written folder cannot play as the source does, in one line for
// standard error: the clips whose skin strays further than 1e-4 of the
// height, or that lost a channel which moves something, with the worst of
// them. Empty when every clip plays as the source.
std::string strayingSummary(const Conversion& conversion);
