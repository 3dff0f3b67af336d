#include "support/named_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <utility>

NamedPipe::NamedPipe(std::string path) : path_(std::move(path)) { valid_ = ::mkfifo(path_.c_str(), 0600) == 0; }

NamedPipe::~NamedPipe() {
    if (valid_) ::unlink(path_.c_str());
}

void NamedPipe::releaseReaders() const {
    // Without a reader a non-blocking open for writing fails; with one it
    // succeeds, and closing it gives the reader the end of the file.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
}

bool finishesWithin(std::chrono::milliseconds limit, const std::function<void()>& fn,
                    const std::vector<const NamedPipe*>& pipes) {
    std::future<void> done = std::async(std::launch::async, fn);
    if (done.wait_for(limit) == std::future_status::ready) return true;
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        for (const NamedPipe* pipe : pipes) pipe->releaseReaders();
    return false;
}
