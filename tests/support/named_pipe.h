// Named pipes for tests that put one where a content file is expected. A
// loader that opened one for reading would wait for a writer forever, so
// finishesWithin runs the load on another thread and, when it has not ended
// in time, plays the writer (opens the pipes for writing and closes them
// again) until it does: the test then fails instead of hanging.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class NamedPipe {
public:
    // Makes a pipe at path; valid() tells whether that worked.
    explicit NamedPipe(std::string path);
    ~NamedPipe();
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    const std::string& path() const { return path_; }
    bool valid() const { return valid_; }
    // Lets a reader that waits in open or read go on, to the end of the file.
    void releaseReaders() const;

private:
    std::string path_;
    bool valid_ = false;
};

// True when fn returned within limit. Otherwise the pipes are released
// until fn returns, and the result is false.
bool finishesWithin(std::chrono::milliseconds limit, const std::function<void()>& fn,
                    const std::vector<const NamedPipe*>& pipes);
