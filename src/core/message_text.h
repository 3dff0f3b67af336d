// Text taken from a file, made fit to stand inside a one-line message: a
// name or a word of a file may hold line breaks, control characters, bytes
// of any encoding and any length, and a refusal that quotes it must still
// be one readable line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// text with every byte outside printable ASCII written as \xNN (and a
// backslash as \\), cut after most bytes of text with "..." when longer.
std::string printableLine(std::string_view text, size_t most = 64);

// printableLine of text in double quotes.
std::string quotedLine(std::string_view text, size_t most = 64);
