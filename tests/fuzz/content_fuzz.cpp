// A whole content folder in one input (see packed_folder.h): unpacked into a
// fresh folder, then loaded and run as the viewer does - the font, both
// fighters from "dravik.xml", opponents linked - and played for a few
// seconds of frames with every key, with no OpenGL context (GL calls are
// no-ops then; deforming, sampling and choosing all run).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "actors/fighter.h"
#include "actors/message.h"
#include "fuzz_support.h"
#include "packed_folder.h"
#include "render/bitmap_font.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = fuzz::scratch() + "/content";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (mkdir(folder.c_str(), 0700) != 0 || chdir(folder.c_str()) != 0) std::abort();
    std::set<std::string> made;
    for (const fuzz::PackedFile& file : fuzz::unpackFolder(data, size)) {
        // The first file of a name counts (writing to a pipe made before
        // would wait for a reader).
        if (!made.insert(file.name).second) continue;
        if (file.kind == fuzz::PackedFile::Folder)
            mkdir(file.name.c_str(), 0700);
        else if (file.kind == fuzz::PackedFile::Pipe)
            mkfifo(file.name.c_str(), 0600);
        else
            fuzz::writeFile(file.name, file.bytes);
    }

    fuzz::freshProcessObjects();
    fuzz::setClockMicroseconds(0);
    {
        loadFont("Tahoma.bmp", "tahoma.dat", "Tahoma", false);
        Fighter first, second;
        first.load("dravik.xml");
        first.setPosition(Vec3(0.0f, 0.0f, 2.0f));
        first.setHeading(3.14159f);
        second.load("dravik.xml");
        second.setPosition(Vec3(0.0f, 0.0f, -2.0f));
        first.setOpponent(&second);
        second.setOpponent(&first);
        const char keys[] = {0, '2', 0, '1', '4', 0, '3', 0};
        const double steps[] = {16.0, 16.0, 250.0, 600.0, 1.0, 5000.0, 0.0, 1e7};
        for (size_t frame = 0; frame < sizeof keys; ++frame) {
            if (keys[frame]) {
                Message message;
                message.type = MSG_KEY;
                message.key = keys[frame];
                (keys[frame] <= '2' ? first : second).postMessage(message);
            }
            first.processMessages();
            second.processMessages();
            first.update();
            second.update();
            for (unsigned line = 0; line < 4; ++line) {
                first.overlayLine(line);
                second.overlayLine(line);
            }
            fuzz::advanceClockMs(steps[frame]);
        }
    }
    fuzz::freshProcessObjects();
    if (chdir(fuzz::scratch().c_str()) != 0) std::abort();
    return 0;
}
