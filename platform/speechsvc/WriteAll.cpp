#include "platform/speechsvc/WriteAll.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace speechsvc {
namespace {

// A write to a dead helper raised SIGPIPE for this thread, which has it blocked; take it
// so that it does not stay pending.
void ConsumeSigpipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec zero{};
    while (sigtimedwait(&pipe, nullptr, &zero) == SIGPIPE) {
    }
}

}  // namespace

bool WriteAll(int fd, const void* data, std::size_t size) {
    return WriteAllOrGiveUp(fd, data, size, -1, -1) == Written::kWhole;
}

Written WriteAllOrGiveUp(int fd, const void* data, std::size_t size, int wakeFd, int stallMs) {
    auto bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // The stall limit counts from the last byte written, so a slow reader is no stall.
            pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
            const int ready = poll(fds, wakeFd >= 0 ? 2 : 1, stallMs);
            if (ready < 0 && errno != EINTR)
                return Written::kFailed;
            if (ready == 0)
                return Written::kTimedOut;
            if (wakeFd >= 0 && (fds[1].revents & POLLIN))
                return Written::kWoken;
            continue;
        }
        if (n < 0 && errno == EPIPE)
            ConsumeSigpipe();
        return Written::kFailed;
    }
    return Written::kWhole;
}

}  // namespace speechsvc
