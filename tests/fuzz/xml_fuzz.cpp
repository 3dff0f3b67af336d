// The XML guard against the parser it guards: aborts whenever TinyXML builds
// elements deeper, or more attributes on one element, than the guard's scan
// found, or when text the guard passed builds past the viewer's limits.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::checkXmlBounds(data, size);
    return 0;
}
