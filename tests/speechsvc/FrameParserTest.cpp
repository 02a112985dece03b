// The pipe's one frame parser: the same frames whatever sizes the bytes arrive in, a header that
// announces too much refused, and a reader that asks for what is missing never reads past a frame.

#include "platform/speechsvc/protocol/FrameParser.h"

#include "platform/speechsvc/protocol/FrameIo.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using synth::FrameHeader;
using synth::FrameParser;
using synth::FrameType;

std::string Frame(FrameType type, const std::string& payload) {
    const FrameHeader header{type, std::uint32_t(payload.size())};
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) + payload;
}

// Feeds `stream` in pieces of `step` bytes and returns the payloads of the frames handed out.
std::vector<std::string> Parsed(const std::string& stream, std::size_t step) {
    FrameParser parser;
    std::vector<std::string> frames;
    for (std::size_t at = 0; at < stream.size(); at += step) {
        parser.feed(stream.data() + at, std::min(step, stream.size() - at));
        FrameHeader header;
        std::span<const char> payload;
        while (parser.next(header, payload) == FrameParser::Result::kFrame)
            frames.push_back(std::to_string(std::uint32_t(header.type)) + ":" +
                             std::string(payload.data(), payload.size()));
    }
    EXPECT_TRUE(parser.atBoundary());
    return frames;
}

TEST(FrameParser, GivesTheSameFramesWhateverPiecesTheBytesComeIn) {
    const std::string stream = Frame(FrameType::kFormat, "abcd") + Frame(FrameType::kDone, "") +
                               Frame(FrameType::kAudio, std::string(70000, 'x')) +
                               Frame(FrameType::kError, "e");
    const std::vector<std::string> expected{"101:abcd", "103:", "102:" + std::string(70000, 'x'), "104:e"};
    for (const std::size_t step :
         {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{4096}, stream.size()})
        EXPECT_EQ(Parsed(stream, step), expected) << "in pieces of " << step;
}

TEST(FrameParser, RefusesAPayloadOverTheLimitFromItsHeaderAlone) {
    FrameParser parser;
    const FrameHeader header{FrameType::kAudio, synth::kMaxPayload + 1};
    parser.feed(reinterpret_cast<const char*>(&header), sizeof header);
    FrameHeader got;
    std::span<const char> payload;
    EXPECT_EQ(parser.next(got, payload), FrameParser::Result::kBroken);
    EXPECT_EQ(parser.missing(), 0u);
}

TEST(FrameParser, MissingCountsTheHeaderThenThePayload) {
    FrameParser parser;
    EXPECT_EQ(parser.missing(), sizeof(FrameHeader));
    const std::string frame = Frame(FrameType::kAudio, "0123456789");
    parser.feed(frame.data(), 5);
    EXPECT_EQ(parser.missing(), sizeof(FrameHeader) - 5);
    parser.feed(frame.data() + 5, sizeof(FrameHeader) - 5 + 4);
    EXPECT_EQ(parser.missing(), 6u);
    EXPECT_FALSE(parser.atBoundary());
}

// The blocking reader leaves the next frame in the pipe, and tells a stream cut inside a frame
// from one that ends between frames.
TEST(FrameParser, BlockingReaderStopsAtEachFrameAndTellsACutStream) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string stream = Frame(FrameType::kFormat, "ab") + Frame(FrameType::kDone, "") +
                               Frame(FrameType::kAudio, "cut").substr(0, sizeof(FrameHeader) + 1);
    ASSERT_EQ(write(fds[1], stream.data(), stream.size()), ssize_t(stream.size()));
    close(fds[1]);
    FrameHeader header;
    std::vector<std::byte> payload;
    ASSERT_EQ(synth::readFrame(fds[0], header, payload), synth::ReadResult::kFrame);
    EXPECT_EQ(header.type, FrameType::kFormat);
    EXPECT_EQ(payload.size(), 2u);
    ASSERT_EQ(synth::readFrame(fds[0], header, payload), synth::ReadResult::kFrame);
    EXPECT_EQ(header.type, FrameType::kDone);
    EXPECT_EQ(synth::readFrame(fds[0], header, payload), synth::ReadResult::kBroken);
    close(fds[0]);

    ASSERT_EQ(pipe(fds), 0);
    close(fds[1]);
    EXPECT_EQ(synth::readFrame(fds[0], header, payload), synth::ReadResult::kEof);
    close(fds[0]);
}

}  // namespace
