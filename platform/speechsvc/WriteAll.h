#pragma once
// Writing a whole buffer to a descriptor: a file, or the helper's pipe.

#include <cstddef>

namespace speechsvc {

// False on an error (a dead helper's pipe gives EPIPE; the thread must have SIGPIPE blocked).
bool WriteAll(int fd, const void* data, std::size_t size);

enum class Written { kWhole, kFailed, kWoken, kTimedOut };
// For a non-blocking `fd` that may stay full: gives up when `wakeFd` (-1: none) becomes
// readable or when no byte could be written for `stallMs`.
Written WriteAllOrGiveUp(int fd, const void* data, std::size_t size, int wakeFd, int stallMs);

}  // namespace speechsvc
