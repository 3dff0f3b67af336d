// What the command lines of the offline programs share: "--help" or "-h"
// anywhere asks for the usage, whatever else is given, so a program answers
// it before it looks at (or refuses) any other argument.
#pragma once

#include <cstring>

inline bool asksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}
