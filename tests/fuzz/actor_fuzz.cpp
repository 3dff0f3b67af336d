// Actor files: the XML checks against what TinyXML builds, then the whole
// assembly of an actor from the file against small valid content, played
// for a few frames with every key.
#include <cstddef>
#include <cstdint>

#include "actors/fighter.h"
#include "actors/message.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initialise();
    fuzz::writeSmallContent();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::checkXmlBounds(data, size);
    fuzz::freshProcessObjects();
    fuzz::writeFile("input.xml", data, size);
    fuzz::setClockMicroseconds(0);
    {
        Fighter first, second;
        first.load("input.xml");
        second.load("input.xml");
        first.setOpponent(&second);
        second.setOpponent(&first);
        for (char key : {'1', '2', '3', '4'}) {
            Message message;
            message.type = MSG_KEY;
            message.key = key;
            first.postMessage(message);
            second.postMessage(message);
            first.processMessages();
            second.processMessages();
            first.update();
            second.update();
            fuzz::advanceClockMs(250.0);
        }
    }
    fuzz::freshProcessObjects();
    return 0;
}
