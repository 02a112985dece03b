#pragma once
// Writing a whole buffer to a descriptor: a file, or the helper's pipe.

#include <cstddef>

namespace speechsvc {

// False on an error (a dead helper's pipe gives EPIPE; the thread must have SIGPIPE blocked),
// or when `wakeFd` (-1: none) became readable while a non-blocking `fd` was full.
bool WriteAll(int fd, const void* data, std::size_t size, int wakeFd = -1);

}  // namespace speechsvc
