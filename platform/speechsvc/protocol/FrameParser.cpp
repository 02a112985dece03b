#include "platform/speechsvc/protocol/FrameParser.h"

#include <cstring>

namespace synth {
namespace {

// The header at the start of `bytes`, when they hold one.
bool headerOf(std::span<const char> bytes, FrameHeader& header) {
    if (bytes.size() < sizeof header)
        return false;
    std::memcpy(&header, bytes.data(), sizeof header);
    return true;
}

}  // namespace

void FrameParser::feed(const char* bytes, std::size_t count) {
    // What was handed out goes only now, so that a payload stays valid until this call.
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(consumed_));
    consumed_ = 0;
    buffer_.insert(buffer_.end(), bytes, bytes + count);
}

FrameParser::Result FrameParser::next(FrameHeader& header, std::span<const char>& payload) {
    const std::span<const char> rest(buffer_.data() + consumed_, buffer_.size() - consumed_);
    if (!headerOf(rest, header))
        return Result::kNeedMore;
    if (header.length > kMaxPayload)
        return Result::kBroken;
    if (rest.size() < sizeof header + header.length)
        return Result::kNeedMore;
    payload = rest.subspan(sizeof header, header.length);
    consumed_ += sizeof header + header.length;
    return Result::kFrame;
}

std::size_t FrameParser::missing() const {
    const std::span<const char> rest(buffer_.data() + consumed_, buffer_.size() - consumed_);
    FrameHeader header;
    if (!headerOf(rest, header))
        return sizeof header - rest.size();
    const std::size_t whole = sizeof header + std::size_t(header.length);
    return header.length > kMaxPayload || rest.size() >= whole ? 0 : whole - rest.size();
}

}  // namespace synth
