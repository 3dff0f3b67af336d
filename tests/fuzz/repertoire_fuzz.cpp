// Repertoire files: the XML checks against what TinyXML builds, the loader
// with its animations, and the choice for every action with ordinary and
// hostile requests.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "actors/repertoire.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initialise();
    fuzz::writeSmallContent();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::checkXmlBounds(data, size);
    fuzz::freshProcessObjects();
    fuzz::writeFile("input.rep.xml", data, size);
    Repertoire repertoire;
    if (!repertoire.load("input.rep.xml")) return 0;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const StyleWeights requests[] = {{},
                                     {{"amateur", 1.0f}, {"energetic", 0.0f}},
                                     {{"amateur", 0.0f}, {"energetic", 1.0f}},
                                     {{"amateur", nan}, {"energetic", inf}},
                                     {{"", -inf}, {"zzz", 3.0f}}};
    for (auto& action : repertoire.actions)
        for (const StyleWeights& request : requests) repertoire.chooseAnimation(action.first, request);
    repertoire.chooseAnimation("no such action", requests[1]);
    return 0;
}
