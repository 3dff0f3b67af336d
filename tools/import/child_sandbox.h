// Work done in a child process, so that code which may crash, hang or grow
// without bound on untrusted input (assimp 5.2 on a bad file) cannot take
// the importer with it. The child is forked, limited (no core file, its
// address space and processor time bounded), its standard output sent to
// /dev/null, and it hands its answer back through a pipe. The parent waits
// up to a deadline, reads at most a bounded number of bytes, kills the child
// when it is late or says too much, and says how the child ended. The answer
// is the child's: its reader must treat it as untrusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct ChildLimits {
    uint64_t memoryBytes = 0;      // address space the child may add to what it shares with the parent
    double seconds = 60;           // wall-clock deadline, and the child's processor time
    size_t maxAnswerBytes = 4096;  // a longer answer ends the child
    bool keepStandardError = false;  // else the child's standard error goes to /dev/null
};

enum class ChildEnd {
    Answered,             // exited 0 with a non-empty answer
    NotStarted,           // no pipe or no fork: nothing ran
    Late,                 // past the deadline: killed
    OutOfProcessorTime,   // stopped by its processor time limit
    AnswerTooLong,        // said more than maxAnswerBytes: killed
    Died,                 // ended by a signal (a crash, or its memory exhausted)
    NoAnswer,             // exited otherwise, or with nothing said
};

struct ChildOutcome {
    ChildEnd end = ChildEnd::NotStarted;
    int signal = 0;      // Died: the signal that ended it
    std::string answer;  // Answered: what the child's work returned
};

// Runs work in a child process under limits and returns how it ended. work
// runs in the child alone: what it changes stays there.
ChildOutcome runInAChild(const ChildLimits& limits, const std::function<std::string()>& work);
