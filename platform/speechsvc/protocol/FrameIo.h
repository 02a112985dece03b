#pragma once
// Reading and writing whole frames of the synthesis pipe protocol on a blocking file descriptor;
// reading goes through FrameParser, as the service's non-blocking reader does.

#include "platform/speechsvc/protocol/SynthProtocol.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace synth {

enum class ReadResult { kFrame, kEof, kBroken };

// kEof only at a frame boundary; a stream that ends inside a frame, or announces a payload
// over kMaxPayload, is kBroken.
ReadResult readFrame(int fd, FrameHeader& header, std::vector<std::byte>& payload);

// False when the peer is gone.
bool writeFrame(int fd, FrameType type, const void* payload = nullptr, std::uint32_t length = 0);

}  // namespace synth
