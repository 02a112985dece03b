#include "platform/files/SmallFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {
namespace {

std::string Why(const std::string& path, const std::string& reason) { return path + ": " + reason; }

std::string NotRegular(const std::string& path, mode_t mode) {
    if (S_ISDIR(mode))
        return Why(path, std::strerror(EISDIR));
    const char* kind = S_ISFIFO(mode)   ? "a FIFO"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "not a plain file";
    return Why(path, std::string("is ") + kind + ", not a regular file");
}

// An open descriptor of the regular file `path` and its size, or -1 with `why` set. The type is looked at
// before the open, so that no device is opened at all, and again after it, in case the name
// was swapped in between; O_NONBLOCK keeps even that open from waiting on a FIFO.
int OpenRegular(const std::string& path, std::size_t maxBytes, std::string& why, std::size_t& size) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        why = Why(path, std::strerror(errno));
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        why = NotRegular(path, info.st_mode);
        return -1;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = Why(path, std::strerror(errno));
        return -1;
    }
    if (fstat(fd, &info) != 0)
        why = Why(path, std::strerror(errno));
    else if (!S_ISREG(info.st_mode))
        why = NotRegular(path, info.st_mode);
    else
        why = CheckSize(path, std::size_t(info.st_size), maxBytes);
    if (why.empty()) {
        size = std::size_t(info.st_size);
        return fd;
    }
    close(fd);
    return -1;
}

}  // namespace

std::string CheckSize(const std::string& name, std::size_t size, std::size_t maxBytes) {
    return size > maxBytes ? Why(name, "is larger than " + std::to_string(maxBytes) + " bytes")
                           : std::string();
}

std::string ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& contents) {
    contents.clear();
    std::string why;
    std::size_t size = 0;
    const int fd = OpenRegular(path, maxBytes, why, size);
    if (fd < 0)
        return why;
    // As large as the file said, and one byte more: a file that grew since fstat is told from
    // one that did not, and memory is never taken for the limit rather than the file.
    contents.resize(size + 1);
    std::size_t got = 0;
    while (got < contents.size()) {
        const ssize_t n = read(fd, contents.data() + got, contents.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = Why(path, std::strerror(errno));
            break;
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    close(fd);
    if (why.empty() && got > size)
        why = Why(path, "changed while it was read");
    if (!why.empty()) {
        contents.clear();
        return why;
    }
    contents.resize(got);
    return {};
}

std::string CheckSmallFile(const std::string& path, std::size_t maxBytes) {
    std::string why;
    std::size_t size = 0;
    const int fd = OpenRegular(path, maxBytes, why, size);
    if (fd >= 0)
        close(fd);
    return why;
}

}  // namespace files
