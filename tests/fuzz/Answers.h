#pragma once
// Reads back what the synthesis helper answered: each request is [kFormat kAudio*] and then
// kDone or kError with a reason. Shared by the request-path fuzzer and the replay into the
// real helper.

#include "platform/speechsvc/protocol/FrameIo.h"

#include <unistd.h>
#include <vector>

namespace synth::answers {

// The requests answered on `fd` (read from its current offset to its end, or until `expected`
// are); -1 when the answers are not well formed.
inline int Finished(int fd, int expected = -1) {
    FrameHeader header{};
    std::vector<std::byte> payload;
    int finished = 0;
    bool announced = false;
    ReadResult result;
    while ((result = readFrame(fd, header, payload)) == ReadResult::kFrame) {
        switch (header.type) {
        case FrameType::kFormat:
            if (announced || payload.size() != sizeof(FormatInfo))
                return -1;
            announced = true;
            break;
        case FrameType::kAudio:
            if (!announced || payload.empty() || payload.size() % 2 != 0)
                return -1;
            break;
        case FrameType::kError:
            if (payload.empty())
                return -1;
            [[fallthrough]];
        case FrameType::kDone:
            ++finished;
            announced = false;
            if (finished == expected)
                return finished;
            break;
        default:
            return -1;
        }
    }
    return result == ReadResult::kEof && !announced ? finished : -1;
}

}  // namespace synth::answers
