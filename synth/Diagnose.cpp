#include "synth/Diagnose.h"

#include "platform/speechsvc/TextPieces.h"
#include "synth/Request.h"
#include "synth/TextPrep.h"
#include "synth/engines/espeak/PinyinReading.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <poll.h>
#include <string>
#include <string_view>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unistd.h>
#include <vector>

namespace synth {
namespace {

constexpr const char* kPinyinVoice = "cmn-latn-pinyin";
constexpr std::size_t kBlockBytes = 64 * 1024;

// Invalid UTF-8 becomes U+FFFD, as it would in a request from the tool.
std::u16string fromUtf8(std::string_view bytes) {
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
    return std::u16string(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length());
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()))
        .toUTF8String(out);
    return out;
}

// How much of `bytes` converts the same now as it would with what follows: all but a sequence
// its lead byte says is not complete yet. An ill-formed sequence never runs on into a lead byte,
// so converting in pieces cut there changes nothing.
std::size_t completePrefix(std::string_view bytes) {
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if (c < 0x80)
            return bytes.size();
        if (c >= 0xC0) {
            const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            return length > back ? bytes.size() - back : bytes.size();
        }
    }
    return bytes.size();
}

std::string describe(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// The lines of a descriptor, each handed out in the pieces the speech service would send the
// helper for it, so that no more than a piece and a read of a line is held at once.
class LinePieces {
public:
    explicit LinePieces(int fd) : fd_(fd) {}

    // The next piece of the current line; `lastOfLine` on a line's last one (an empty line is
    // one empty piece). False at the end of the input, or where it cannot be read (failure()).
    bool next(std::u16string_view& piece, bool& lastOfLine) {
        if (lineDone_ && from_ == text_.size()) {
            text_.clear();
            from_ = 0;
            first_ = true;
            lineDone_ = false;
        } else if (from_ > 1) {
            // One unit before the next piece stays, so that PieceLength takes it for a later piece.
            text_.erase(0, from_ - 1);
            from_ = 1;
        }
        for (;;) {
            const std::size_t left = text_.size() - from_;
            // PieceLength looks no further than this past `from_`; with more in hand, its cut is
            // the one it would make in the whole line.
            const std::size_t enough = first_ ? speechsvc::kWholeTextUnits : speechsvc::kPieceUnits;
            if (lineDone_ || left > enough) {
                const std::size_t length = left == 0 ? 0 : speechsvc::PieceLength(text_, from_);
                piece = std::u16string_view(text_).substr(from_, length);
                from_ += length;
                first_ = false;
                lastOfLine = lineDone_ && from_ == text_.size();
                return true;
            }
            if (!fill())
                return false;
        }
    }

    const std::string& failure() const { return failure_; }

private:
    // Converts more of the current line, reading when all that was read is converted.
    bool fill() {
        const std::string_view unread = std::string_view(bytes_).substr(at_);
        const std::size_t feed = unread.find('\n');
        const std::size_t take = feed != std::string_view::npos ? feed : completePrefix(unread);
        if (take > 0 || feed != std::string_view::npos) {
            text_ += fromUtf8(unread.substr(0, take));
            at_ += feed != std::string_view::npos ? feed + 1 : take;
            lineDone_ = feed != std::string_view::npos;
            return true;
        }
        if (eof_)
            return false;
        bytes_.erase(0, at_);
        at_ = 0;
        char block[kBlockBytes];
        ssize_t got;
        while ((got = read(fd_, block, sizeof block)) < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd ready{fd_, POLLIN, 0};
            poll(&ready, 1, -1);
        }
        if (got < 0) {
            failure_ = describe("cannot read stdin", errno);
            return false;
        }
        if (got == 0) {
            eof_ = true;
            // A last line without a line feed is a line too, an unfinished sequence at its end
            // converted as it stands.
            if (bytes_.empty() && text_.empty() && first_)
                return false;
            text_ += fromUtf8(bytes_);
            bytes_.clear();
            lineDone_ = true;
            return true;
        }
        bytes_.append(block, static_cast<std::size_t>(got));
        return true;
    }

    int fd_;
    std::string bytes_;  // read; converted up to at_
    std::size_t at_ = 0;
    std::u16string text_;    // the current line's text, from at most one unit before from_
    std::size_t from_ = 0;   // where its next piece starts
    bool first_ = true;      // that piece is the line's first
    bool lineDone_ = false;  // text_ reaches the line's end
    bool eof_ = false;
    std::string failure_;
};

// Output to a descriptor; after the first failure, which it keeps, nothing more is written.
class Output {
public:
    explicit Output(int fd) : fd_(fd) {}

    void put(std::string_view text) {
        buffer_ += text;
        if (buffer_.size() >= kBlockBytes)
            flush();
    }
    // Each line goes out whole as soon as it is made, for a person typing lines at a terminal.
    void endLine() {
        buffer_ += '\n';
        flush();
    }
    void flush() {
        for (std::size_t done = 0; done < buffer_.size() && failure_.empty();) {
            const ssize_t wrote = write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (wrote >= 0) {
                done += static_cast<std::size_t>(wrote);
            } else if (errno == EAGAIN) {
                pollfd ready{fd_, POLLOUT, 0};
                poll(&ready, 1, -1);
            } else if (errno != EINTR) {
                failure_ = describe("cannot write to stdout", errno);
            }
        }
        buffer_.clear();
    }
    const std::string& failure() const { return failure_; }

private:
    int fd_;
    std::string buffer_;
    std::string failure_;
};

// Hands every piece of every line of `in` to `piece` (`lineStart` on a line's first) and ends
// each line on `out`. The exit status; what failed is said on stderr.
int forEachLinePiece(const char* mode, int in, Output& out,
                     const std::function<void(std::u16string_view piece, bool lineStart)>& piece) {
    LinePieces lines(in);
    std::u16string_view text;
    bool last = false, lineStart = true;
    while (out.failure().empty() && lines.next(text, last)) {
        piece(text, lineStart);
        lineStart = last;
        if (last)
            out.endLine();
    }
    out.flush();
    const std::string& failure = !lines.failure().empty() ? lines.failure() : out.failure();
    if (failure.empty())
        return 0;
    std::cerr << "fayin-synth " << mode << ": " << failure << '\n';
    return 1;
}

// For each unit of `clean` (and one past its end), where its code point starts in `line`.
// Cleaning keeps the number of code points, so the two are walked together.
std::vector<std::size_t> lineOffsets(std::u16string_view clean, std::u16string_view line) {
    std::vector<std::size_t> offsets(clean.size() + 1, line.size());
    for (std::size_t c = 0, l = 0; c < clean.size() && l < line.size();) {
        const std::size_t start = c;
        U16_FWD_1(clean.data(), c, clean.size());
        for (std::size_t k = start; k < c; ++k)
            offsets[k] = l;
        U16_FWD_1(line.data(), l, line.size());
    }
    return offsets;
}

// A TAB or | inside a token's text would read as a separator; they, a carriage return (a line
// break to many readers) and the escape itself are written with a backslash.
void putEscaped(Output& out, const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '\t' || c == '\r' || c == '|' || c == '\\')
            escaped += '\\';
        escaped += c == '\t' ? 't' : c == '\r' ? 'r' : c;
    }
    out.put(escaped);
}

void printToken(Output& out, bool& first, std::u16string_view text, const std::string& syllables) {
    if (!first)
        out.put("\t");
    first = false;
    putEscaped(out, toUtf8(text));
    out.put("|");
    out.put(syllables);
}

// One piece's tokens. Cleaning keeps the number of code points, so the cleaned text's tokens map
// back onto the text as it was typed; what lies between the engine's pieces (blanks) is passed on.
void printPieceReadings(const mandarin::FrontEnd& frontEnd, std::u16string_view text, Output& out,
                        bool& first) {
    const std::u16string clean = cleanText(text);
    std::vector<mandarin::FrontEnd::Reading::Read> read;
    PinyinReading reading(frontEnd, clean, &read);
    // The pieces are rendered only for `read`: the readings are those of the text the voice is
    // handed, pieced as a spoken request is.
    forEachPiece(kEspeakPieceUnits, clean, &reading, [](const Piece&) { return true; });
    const std::vector<std::size_t> original = lineOffsets(clean, text);
    const auto slice = [&](std::size_t begin, std::size_t end) {
        return text.substr(original[begin], original[end] - original[begin]);
    };
    std::size_t at = 0;
    for (const auto& token : read) {
        if (token.begin > at)
            printToken(out, first, slice(at, token.begin), {});
        printToken(out, first, slice(token.begin, token.end), token.syllables);
        at = token.end;
    }
    if (at < clean.size())
        printToken(out, first, slice(at, clean.size()), {});
}

}  // namespace

int printEspeakText(SpeechEngine& espeak, int in, int out) {
    if (std::string failure = espeak.selectVoice(kPinyinVoice); !failure.empty()) {
        std::cerr << "fayin-synth: " << failure << '\n';
        return 1;
    }
    Output output(out);
    bool first = true;
    return forEachLinePiece("--espeak-text", in, output, [&](std::u16string_view text, bool lineStart) {
        first = first || lineStart;
        const std::u16string clean = cleanText(text);
        const std::unique_ptr<TextReading> reading = espeak.read(clean);
        forEachPiece(espeak.pieceUnits(), clean, reading.get(), [&](const Piece& piece) {
            output.put(first ? "" : " ");
            output.put(piece.text);
            first = false;
            return true;
        });
    });
}

int printReadings(const mandarin::FrontEnd& frontEnd, int in, int out) {
    Output output(out);
    bool first = true;
    return forEachLinePiece("--readings", in, output, [&](std::u16string_view text, bool lineStart) {
        first = first || lineStart;
        printPieceReadings(frontEnd, text, output, first);
    });
}

}  // namespace synth
