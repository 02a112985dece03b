#pragma once
// The one reader of the pipe protocol's frames: bytes in, whole frames out, however the bytes
// arrive (exactly as many as asked for from a blocking read, or what a non-blocking pipe had).

#include "platform/speechsvc/protocol/SynthProtocol.h"

#include <cstddef>
#include <span>
#include <vector>

namespace synth {

class FrameParser {
public:
    // Bytes read from the stream, in order.
    void feed(const char* bytes, std::size_t count);

    enum class Result { kFrame, kNeedMore, kBroken };
    // The next whole frame, its payload valid until the next feed or next. kBroken: a header
    // announces a payload over kMaxPayload; nothing after it can be read.
    Result next(FrameHeader& header, std::span<const char>& payload);

    // Bytes still to come before the frame being read is whole (a header's first): a reader
    // that asks for no more than this never reads past the frame.
    std::size_t missing() const;
    // True when no byte of a frame not yet handed out is held: a stream may end here.
    bool atBoundary() const { return buffer_.size() == consumed_; }

private:
    std::vector<char> buffer_;  // bytes fed, the first `consumed_` of them handed out already
    std::size_t consumed_ = 0;
};

}  // namespace synth
