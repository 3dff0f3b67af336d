/*
 * Sets the limits for an assimp child and carries its result back as one tagged string. The
 * child's side packs a character or a refusal behind the tag; the importer's side unpacks it, or
 * words the way the child ended. assimpChildAnswer and takeAssimpChildAnswer must change together,
 * since they share this layout.
 */
#include "import/assimp_child.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "import/character_bytes.h"

ChildLimits assimpChildLimits(size_t fileBytes, bool verbose) {
    ChildLimits limits;
    // A 10 MiB file gets 256 + 320 = 576 MiB and 60 + 40 = 100 s. Memory stops growing at a 56 MiB
    // file, time at 210 MiB.
    limits.memoryBytes = std::min<uint64_t>(uint64_t(2) << 30, (uint64_t(256) << 20) + 32 * uint64_t(fileBytes));
    limits.seconds = std::min(900.0, 60.0 + 4.0 * static_cast<double>(fileBytes) / (1 << 20));
    // The character is smaller than what the child may hold while it reads.
    limits.maxAnswerBytes = static_cast<size_t>(limits.memoryBytes);
    limits.keepStandardError = verbose;
    return limits;
}

std::string assimpChildAnswer(bool read, const ImportCharacter& character, const std::string& reason) {
    return read ? "1" + characterToBytes(character) : "0" + reason;
}

// Pass the limits the child ran under, since the messages quote them.
std::string assimpChildFailure(const ChildOutcome& outcome, const ChildLimits& limits) {
    char line[160];
    switch (outcome.end) {
        case ChildEnd::Late:
            std::snprintf(line, sizeof line, "assimp did not finish reading it in %.0f s", limits.seconds);
            return line;
        case ChildEnd::OutOfProcessorTime:
            std::snprintf(line, sizeof line, "assimp did not finish reading it in %.0f s of processor time",
                          limits.seconds);
            return line;
        case ChildEnd::AnswerTooLong:
            return "assimp cannot read it: its reader's answer is longer than the " +
                   std::to_string(limits.maxAnswerBytes >> 20) + " MiB it may be";
        case ChildEnd::Died:
            // Past its memory the child ends by std::bad_alloc, which aborts.
            return std::string("assimp cannot read it: its reader crashed (") + strsignal(outcome.signal) +
                   ") or ran out of the " + std::to_string(limits.memoryBytes >> 20) + " MiB it may use";
        default:
            return "assimp cannot read it: its reader ended without an answer";
    }
}

bool takeAssimpChildAnswer(const std::string& answer, ImportCharacter& character, std::string& reason) {
    if (!answer.empty() && answer[0] == '0') {
        // A bare "0" gives an empty reason; a longer text is cut to 4095 characters.
        reason = answer.substr(1, 4095);
        std::replace(reason.begin(), reason.end(), '\n', ' ');
        return false;
    }
    // Filled apart from the caller's character, which stays as it was when the read fails.
    ImportCharacter read;
    read.format = character.format;
    std::string why = "neither a character nor a refusal";
    // A wrong tag skips the parse and keeps the default why. Testing for empty first keeps size()
    // - 1 from wrapping.
    if (answer.empty() || answer[0] != '1' ||
        !characterFromBytes(reinterpret_cast<const uint8_t*>(answer.data()) + 1, answer.size() - 1, read, why)) {
        reason = "assimp cannot read it: its reader's answer does not read (" + why + ")";
        return false;
    }
    character = std::move(read);
    return true;
}
