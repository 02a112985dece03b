// Big5 -> GB conversion with the real code pages and OpenCC.

#include "textconv/Big5ToGB.h"

#include "tests/support/Setting.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <unicode/ucnv.h>

namespace {

using namespace std::string_literals;

// Fixtures are written in UTF-8 and turned into code-page bytes by ICU directly.
std::string FromUtf8(const char* codePage, std::string_view utf8) {
    // Twice the input plus four bytes leaves room for the converted text and a terminator, even
    // when the input is empty. The string is cut to the real length afterwards.
    std::string bytes(utf8.size() * 2 + 4, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_convert(codePage, "UTF-8", bytes.data(), static_cast<int32_t>(bytes.size()),
                                        utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    bytes.resize(static_cast<size_t>(length));
    return bytes;
}

std::string Big5(std::string_view utf8) { return FromUtf8("windows-950-2000", utf8); }
std::string Gb(std::string_view utf8) { return FromUtf8("windows-936-2000", utf8); }

// One Big5 input with both expected results: `gb` as GB bytes and `wide` as UTF-16.
struct Case {
    const char* name;
    std::string big5;
    std::string gb;
    std::u16string_view wide;
};

// The rows fix the edge rules: a lead byte with no valid partner becomes "?" without swallowing a
// following line feed, and output stops at the first NUL. The NULs need the s suffix, because a
// plain "\0" would turn into an empty string.
const Case kCases[] = {
    {"empty", "", "", u""},
    {"ASCII", "Hello, World 0123 ~!@#", "Hello, World 0123 ~!@#", u"Hello, World 0123 ~!@#"},
    {"preset", Big5("新注音輸入法 Microsoft"), Gb("新注音输入法 Microsoft"), u"新注音输入法 Microsoft"},
    {"phrases", Big5("計畫乾淨，名著"), Gb("计划干净，名著"), u"计划干净，名著"},
    {"lead byte at the end", "A\xA4", "A?", u"A?"},
    {"lead byte before a line feed", "\xA4\nB", "?\nB", u"?\nB"},
    {"NUL inside", Big5("中") + "\0"s + Big5("文"), Gb("中"), u"中"},
    {"NUL first", "\0"s + Big5("中"), "", u""},
    // t2s gives 䜣 (CJK extension A), which GBK cannot hold
    {"beyond GBK", Big5("他訢然"), Gb("他") + "?" + Gb("然"), u"他?然"},
};

void ExpectTable() {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const AnsiString gb = Big5ToGB(AnsiString(c.big5));
        EXPECT_EQ(gb.view(), c.gb);
        const WideString wide = Big5ToGBUnicode(AnsiString(c.big5));
        EXPECT_EQ(wide.view(), c.wide);
        EXPECT_EQ(wide.Length(), static_cast<int>(c.wide.size()));
    }
}

TEST(Big5ToGB, ConvertsTable) { ExpectTable(); }

// Runs the same table with the setting at 1252, a Western code page. A conversion that went
// through it would spoil the Chinese rows.
TEST(Big5ToGB, NeverConsultsTheSystemCodePage) {
    fixture::Setting codePage("FAYIN_ANSI_CODEPAGE", "1252");
    ExpectTable();
}

// Any byte string converts: every one- and two-byte string, each giving no more units than bytes.
TEST(Big5ToGB, ConvertsEveryShortByteString) {
    // Values below 0x100 are the single bytes, and the remaining 0x10000 are the pairs. Taking off
    // 0x100 leaves the low byte alone, so 0xA540 gives lead byte 0xA4 and trail byte 0x40.
    for (int value = 0; value < 0x10000 + 0x100; ++value) {
        std::string bytes;
        if (value < 0x100)
            bytes = {static_cast<char>(value)};
        else
            bytes = {static_cast<char>((value - 0x100) >> 8), static_cast<char>(value & 0xFF)};
        const AnsiString gb = Big5ToGB(AnsiString(bytes));
        // Holds for inputs that contain a NUL too, since the result ends before it.
        ASSERT_EQ(gb.view().find('\0'), std::string_view::npos);
        const WideString wide = Big5ToGBUnicode(AnsiString(bytes));
        ASSERT_LE(wide.Length(), static_cast<int>(bytes.size())) << std::hex << value;
        ASSERT_EQ(wide.view().find(u'\0'), std::u16string_view::npos);
    }
}

}  // namespace
