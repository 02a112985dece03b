/*
 * Moves whole frames over a blocking descriptor. The reader alternates between asking a
 * FrameParser for a frame and reading the bytes the parser reports missing, so the header comes
 * first and then the payload, in chunks. The writer hands header and payload to one writev and
 * resumes after a partial write. No state is kept between calls.
 */
#include "platform/speechsvc/protocol/FrameIo.h"

#include "platform/speechsvc/protocol/FrameParser.h"

#include <algorithm>
#include <cerrno>
#include <span>
#include <sys/uio.h>
#include <unistd.h>

namespace synth {
namespace {

// Returns the bytes read before EOF; -1 on an error.
long readFully(int fd, void* buffer, std::size_t size) {
    auto* at = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, at + done, size - done);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

}  // namespace

ReadResult readFrame(int fd, FrameHeader& header, std::vector<std::byte>& payload) {
    // Never more than the frame still needs: the next frame's bytes stay in the pipe.
    constexpr std::size_t kChunk = 64 * 1024;
    FrameParser parser;
    std::vector<char> chunk;
    for (;;) {
        std::span<const char> body;
        switch (parser.next(header, body)) {
        case FrameParser::Result::kFrame: {
            const auto* bytes = reinterpret_cast<const std::byte*>(body.data());
            // The body points into the parser's buffer, which goes when this call returns, so it
            // is copied out.
            payload.assign(bytes, bytes + body.size());
            return ReadResult::kFrame;
        }
        case FrameParser::Result::kBroken:
            return ReadResult::kBroken;
        case FrameParser::Result::kNeedMore:
            break;
        }
        // After kNeedMore at least one byte is missing, so the chunk is not empty and a count of 0
        // below means the end of the stream.
        chunk.resize(std::min(parser.missing(), kChunk));
        const long got = readFully(fd, chunk.data(), chunk.size());
        if (got == 0 && parser.atBoundary())
            return ReadResult::kEof;
        // Takes in the -1 of a read error as well as a short count.
        if (got < long(chunk.size()))
            return ReadResult::kBroken;
        parser.feed(chunk.data(), chunk.size());
    }
}

bool writeFrame(int fd, FrameType type, const void* payload, std::uint32_t length) {
    FrameHeader header{type, length};
    iovec parts[2] = {{&header, sizeof header}, {const_cast<void*>(payload), length}};
    int count = length != 0 ? 2 : 1;
    iovec* part = parts;
    while (count > 0) {
        ssize_t n = ::writev(fd, part, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        auto left = static_cast<std::size_t>(n);
        // Steps over the parts written whole. With an 8-byte header and a 100-byte payload, n = 50
        // drops the header and leaves 42, so the payload resumes at byte 42 with 58 to go.
        while (count > 0 && left >= part->iov_len) {
            left -= part->iov_len;
            ++part;
            --count;
        }
        if (count > 0) {
            part->iov_base = static_cast<char*>(part->iov_base) + left;
            part->iov_len -= left;
        }
    }
    return true;
}

}  // namespace synth
