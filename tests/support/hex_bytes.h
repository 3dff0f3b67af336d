// Bytes written out in hex, for files the tests spell out byte by byte:
//
//   const std::string header = fromHex({"534b454c 00", "02000000"});
//
// Every pair of hex digits is one byte; anything else (spaces between the
// fields) is skipped.
#pragma once

#include <cctype>
#include <initializer_list>
#include <string>

inline std::string fromHex(std::initializer_list<const char*> lines) {
    std::string bytes;
    for (const char* line : lines) {
        std::string digits;
        for (const char* c = line; *c; ++c)
            if (std::isxdigit(static_cast<unsigned char>(*c))) digits += *c;
        for (size_t i = 0; i + 1 < digits.size(); i += 2) bytes += char(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return bytes;
}
