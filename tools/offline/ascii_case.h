// Case folding for names compared without regard to case. The tools never set
// a locale, so std::tolower folds the ASCII letters alone and a name matches
// the same way on every machine.
#pragma once

#include <cctype>
#include <string>

inline std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
