// Code pages and the Traditional -> Simplified mapping, against real ICU and OpenCC.

#include "platform/win/WinNls.h"
#include "tests/support/Setting.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <opencc/SimpleConverter.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <unicode/unistr.h>
#include <vector>

namespace {

using namespace std::string_view_literals;

// Asks for the size first, with no destination, then converts into a string of exactly that many
// units. The byte count is passed explicitly, so a NUL inside the input is converted like any
// other byte and no terminator is added: the two bytes A4 A4 in code page 950 give n = 1 and the
// string 中. A count of 0 returns an empty string without the second call.
std::u16string Decode(UINT codePage, std::string_view bytes) {
    const int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string units(static_cast<size_t>(n), u'\0');
    if (n > 0)
        MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), units.data(), n);
    return units;
}

// The reverse of Decode, with the same two calls. Both optional pointers go to the size query as
// well as to the conversion, so the flag the caller reads comes from the last call made. For
// CP_UTF8 usedDefaultChar has to stay null, because the call gives 0 otherwise.
std::string Encode(UINT codePage, std::u16string_view units, const char* defaultChar = nullptr,
                   BOOL* usedDefaultChar = nullptr) {
    const int length = static_cast<int>(units.size());
    const int m =
        WideCharToMultiByte(codePage, 0, units.data(), length, nullptr, 0, defaultChar, usedDefaultChar);
    std::string bytes(static_cast<size_t>(m), '\0');
    if (m > 0)
        WideCharToMultiByte(codePage, 0, units.data(), length, bytes.data(), m, defaultChar, usedDefaultChar);
    return bytes;
}

// The result gets as many units as the source, because the mapping is unit for unit. Any other
// count is reported as a failure of the calling test, which still goes on with the string.
std::u16string Simplified(std::u16string_view units) {
    std::u16string mapped(units.size(), u'\0');
    const int n = static_cast<int>(units.size());
    EXPECT_EQ(LCMapStringW(LOCALE_ZH_TW, LCMAP_SIMPLIFIED_CHINESE, units.data(), n, mapped.data(), n), n);
    return mapped;
}

// This constructor makes the UnicodeString refer to the caller's units without copying them; false
// says that they need not be NUL-terminated. An unpaired surrogate comes out as U+FFFD, so the
// test labels built here remain valid UTF-8.
std::string ToUtf8(std::u16string_view units) {
    std::string utf8;
    icu::UnicodeString(false, units.data(), static_cast<int32_t>(units.size())).toUTF8String(utf8);
    return utf8;
}

std::u16string FromUtf8(std::string_view utf8) {
    const auto text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // The units are copied out with an explicit length, since getBuffer() promises no terminator
    // and its memory goes away with `text`.
    return std::u16string(text.getBuffer(), static_cast<size_t>(text.length()));
}

// One converter, built on the first call and then shared. It is the reference the mapping is
// compared with, so the tests using it need this OpenCC configuration installed at that path.
const opencc::SimpleConverter& OpenccT2s() {
    static const opencc::SimpleConverter converter("/usr/share/opencc/t2s.json");
    return converter;
}

// Unset and empty both mean the default without a warning. A value outside the accepted list also
// gives 950 but is reported, and the match is exact: "950 " with its trailing space counts as
// unknown.
TEST(GetACP, ReadsTheSettingAndFallsBackTo950) {
    struct Case {
        const char* setting;
        UINT expected;
        bool warns;
    };
    const Case cases[] = {
        {nullptr, 950, false}, {"", 950, false},        {"950", 950, false}, {"936", 936, false},
        {"1252", 1252, false}, {"65001", 65001, false}, {"437", 950, true},  {"950 ", 950, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        fixture::Setting setting("FAYIN_ANSI_CODEPAGE",
                                 c.setting ? std::optional<std::string>(c.setting) : std::nullopt);
        testing::internal::CaptureStderr();
        // Asked twice within one capture, so that a warning repeated on the second call would show
        // up in the line count below.
        EXPECT_EQ(GetACP(), c.expected);
        EXPECT_EQ(GetACP(), c.expected);
        const std::string warning = testing::internal::GetCapturedStderr();
        if (c.warns) {
            EXPECT_NE(warning.find(std::string("\"") + c.setting + "\""), std::string::npos) << warning;
            EXPECT_NE(warning.find("950, 936, 1252 or 65001"), std::string::npos) << warning;
            // The first line break must be the last character, which allows a single line only. An
            // empty capture would satisfy this comparison too, as npos equals 0 - 1; the two
            // searches above rule that out.
            EXPECT_EQ(warning.find('\n'), warning.size() - 1) << "one line, once: " << warning;
        } else {
            EXPECT_EQ(warning, "");
        }
    }
}

// Each row must convert exactly in both directions, so only pairs without loss belong here. Rows
// holding a NUL need the sv suffix, since a plain literal would end at the NUL. In the UTF-8 row
// the last character takes four bytes and becomes two units, a surrogate pair.
TEST(CodePages, RoundTrip) {
    struct Case {
        UINT codePage;
        std::string_view bytes;
        std::u16string_view units;
    };
    const Case cases[] = {
        {950, "plain ASCII 0-9 ~", u"plain ASCII 0-9 ~"},
        {950, "\xA4\xA4\xA4\xE5 \xBF\xE9\xA4\x4A", u"中文 輸入"},
        {950, "\xA3\xE1", u"€"},
        {950, "a\0b"sv, u"a\0b"sv},
        {936, "\xD6\xD0\xCE\xC4 \xCA\xE4\xC8\xEB", u"中文 输入"},
        {936, "\x80", u"€"},
        {1252, "caf\xE9 \x80", u"café €"},
        {CP_UTF8, "caf\xC3\xA9 \xE4\xB8\xAD \xF0\xA0\x80\x80", u"café 中 𠀀"},
        {CP_ACP, "\xA4\xA4", u"中"},  // the default system code page is 950
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code page " << c.codePage << ": " << ToUtf8(c.units));
        EXPECT_EQ(Decode(c.codePage, c.bytes), c.units);
        EXPECT_EQ(Encode(c.codePage, c.units), c.bytes);
    }
    // CP_ACP follows the setting at the time of the call: the row above used it as 950, where E9
    // is a lead byte, and now the same byte alone is é.
    fixture::Setting setting("FAYIN_ANSI_CODEPAGE", "1252");
    EXPECT_EQ(Decode(CP_ACP, "\xE9"), u"é");
}

// Only the decoding direction is checked, because U+FFFD does not lead back to the bytes it
// replaced. A broken sequence costs one U+FFFD and decoding resumes at the next usable byte: C3 (
// FF gives U+FFFD, the parenthesis, U+FFFD.
TEST(CodePages, InvalidBytesDecodeToReplacementCharacter) {
    struct Case {
        UINT codePage;
        std::string_view bytes;
        std::u16string_view units;
    };
    const Case cases[] = {
        {950, "A\xA4", u"A\uFFFD"},        // lead byte at the end
        {950, "\xA4\nB", u"\uFFFD\nB"},    // a byte that cannot follow a lead byte is kept
        {950, "\xA4\0"sv, u"\uFFFD\0"sv},  // ... also a NUL
        {936, "\xD6", u"\uFFFD"},         {CP_UTF8, "\xC3(\xFF", u"\uFFFD(\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code page " << c.codePage << ": " << ToUtf8(c.units));
        EXPECT_EQ(Decode(c.codePage, c.bytes), c.units);
    }
}

TEST(CodePages, UnmappableCharactersEncodeToDefaultCharacter) {
    struct Case {
        UINT codePage;
        std::u16string_view units;
        const char* defaultChar;
        std::string_view bytes;
        BOOL used;
    };
    const Case cases[] = {
        {936, u"a한b", nullptr, "a?b", TRUE},
        {936, u"䜣", nullptr, "?", TRUE},  // CJK extension A, beyond GBK
        {936, u"x\xD800y", nullptr, "x?y", TRUE},
        {936, u"中", nullptr, "\xD6\xD0", FALSE},
        {936, u"한", "*", "*", TRUE},
        {950, u"们", nullptr, "?", TRUE},
        {950, u"们", "\xA1\xB0", "\xA1\xB0", TRUE},  // a double-byte default character
        // Not in Big5, and given as what they stand for: 零, the character repeated.
        {950, u"二〇〇八", nullptr, "\xA4\x47\xB9\x73\xB9\x73\xA4\x4B", FALSE},
        {950, u"人々", nullptr, "\xA4\x48\xA4\x48", FALSE},
        {950, u"々", nullptr, "?", TRUE},
        {1252, u"中", nullptr, "?", TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code page " << c.codePage << ": " << ToUtf8(c.units));
        // Starts as neither TRUE nor FALSE, so a call that leaves the flag unwritten fails the
        // FALSE rows too.
        BOOL used = -1;
        EXPECT_EQ(Encode(c.codePage, c.units, c.defaultChar, &used), c.bytes);
        EXPECT_EQ(used, c.used);
        // The bytes must not depend on whether the caller asks for the flag.
        EXPECT_EQ(Encode(c.codePage, c.units, c.defaultChar), c.bytes);
    }
    // In UTF-8 an unpaired surrogate becomes the three bytes of U+FFFD, not "?".
    EXPECT_EQ(Encode(CP_UTF8, u"x\xDC00"), "x\xEF\xBF\xBD");
    BOOL used = FALSE;
    // Asking for the flag together with CP_UTF8 is refused, even for text that needs no default
    // character.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"x", 1, nullptr, 0, nullptr, &used), 0);
}

// The three functions share their counting rules; each row runs against all of them.
TEST(CodePages, CountingRules) {
    // The literal is in two pieces because a hexadecimal escape takes in every hex digit that
    // follows: written as one, "\xE5ab" would be a single, too large escape.
    static const char kBig5[] = "\xA4\xA4\xA4\xE5"
                                "ab";           // 6 bytes
    static const char16_t kText[] = u"中文ab";  // 4 units
    struct Subject {
        const char* name;
        int size;       // output units for the whole text, without the terminator
        int unitBytes;  // bytes per output unit
        // Gives the three functions one signature. Without withSource the source is null; with
        // terminated the length passed is -1 and `length` is ignored. The destination is a byte
        // pointer, so that one buffer serves narrow and wide output, while capacity counts output
        // units.
        int (*call)(bool withSource, bool terminated, int length, char* destination, int capacity);
    };
    const Subject subjects[] = {
        {"MultiByteToWideChar", 4, 2,
         [](bool withSource, bool terminated, int length, char* destination, int capacity) {
             // The rows below say 4 for the whole text, counted in UTF-16 units. This source is
             // counted in bytes, so 4 becomes 6; 0 and -2 go through unchanged.
             return MultiByteToWideChar(950, 0, withSource ? kBig5 : nullptr,
                                        terminated    ? -1
                                        : length == 4 ? 6
                                                      : length,
                                        reinterpret_cast<LPWSTR>(destination), capacity);
         }},
        {"WideCharToMultiByte", 6, 1,
         [](bool withSource, bool terminated, int length, char* destination, int capacity) {
             return WideCharToMultiByte(950, 0, withSource ? kText : nullptr, terminated ? -1 : length,
                                        destination, capacity, nullptr, nullptr);
         }},
        {"LCMapStringW", 4, 2,
         [](bool withSource, bool terminated, int length, char* destination, int capacity) {
             return LCMapStringW(LOCALE_ZH_TW, LCMAP_SIMPLIFIED_CHINESE, withSource ? kText : nullptr,
                                 terminated ? -1 : length, reinterpret_cast<LPWSTR>(destination), capacity);
         }},
    };
    for (const auto& s : subjects) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.call(true, false, 4, nullptr, 0), s.size) << "size query";
        EXPECT_EQ(s.call(true, true, 0, nullptr, 0), s.size + 1) << "-1 counts the terminator";
        EXPECT_EQ(s.call(true, false, 0, nullptr, 0), 0) << "empty source";
        EXPECT_EQ(s.call(false, false, 4, nullptr, 0), 0) << "no source";
        EXPECT_EQ(s.call(true, false, -2, nullptr, 0), 0) << "negative length";

        // The filler shows which bytes a call wrote. 64 bytes are ample: the longest wide result
        // is 4 units and a terminator, 10 bytes.
        std::vector<char> buffer(64, '#');
        EXPECT_EQ(s.call(true, false, 4, nullptr, s.size), 0) << "capacity without destination";
        EXPECT_EQ(s.call(true, false, 4, buffer.data(), -1), 0) << "negative capacity";
        EXPECT_EQ(s.call(true, false, 4, buffer.data(), s.size - 1), 0) << "one unit short";
        const auto bytes = static_cast<size_t>(s.size * s.unitBytes);
        // The call before had room for one unit less, so checking starts at the last unit of the
        // full result. For 4 units of 2 bytes that is byte 6, just behind the 3 units allowed.
        // Bytes before it are left unchecked, as a failed call may have filled them.
        for (size_t i = bytes - s.unitBytes; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], '#') << "written past the capacity at byte " << i;
        EXPECT_EQ(s.call(true, false, 4, buffer.data(), s.size), s.size) << "exact capacity";
        EXPECT_EQ(buffer[bytes], '#') << "no terminator written after the units";
        EXPECT_EQ(s.call(true, true, 0, buffer.data(), 64 / s.unitBytes), s.size + 1);
        EXPECT_EQ(std::string_view(buffer.data() + bytes, static_cast<size_t>(s.unitBytes)),
                  std::string(static_cast<size_t>(s.unitBytes), '\0'))
            << "the terminator is converted too";
    }

    // Each of these is a size query that differs from a valid one in a single argument, so the 0
    // can be put down to that argument.
    EXPECT_EQ(MultiByteToWideChar(437, 0, "a", 1, nullptr, 0), 0) << "unknown code page";
    EXPECT_EQ(WideCharToMultiByte(1200, 0, u"a", 1, nullptr, 0, nullptr, nullptr), 0) << "unknown code page";
    EXPECT_EQ(MultiByteToWideChar(950, 1, "a", 1, nullptr, 0), 0) << "flags";
    EXPECT_EQ(LCMapStringW(0x0804, LCMAP_SIMPLIFIED_CHINESE, u"a", 1, nullptr, 0), 0) << "other locale";
    EXPECT_EQ(LCMapStringW(LOCALE_ZH_TW, 0x00000100, u"a", 1, nullptr, 0), 0) << "other flag";
}

// Phrases are looked up before single characters, but the output must keep the length of the
// input. A phrase whose form has another length is therefore mapped character by character, and a
// character whose form needs two units stays as it is. Existing surrogate pairs and lone
// surrogates pass through unchanged.
TEST(LCMapStringW, MapsTraditionalToSimplifiedUnitForUnit) {
    struct Case {
        std::u16string_view traditional;
        std::u16string_view simplified;
    };
    const Case cases[] = {
        {u"新注音輸入法 Microsoft", u"新注音输入法 Microsoft"},
        {u"計畫", u"计划"},  // a phrase: 畫 alone is 画
        {u"畫", u"画"},
        {u"乾淨", u"干净"},
        {u"名著", u"名著"},
        {u"他的計畫很乾淨。", u"他的计划很干净。"},
        {u"二噁英", u"二恶英"},      // the phrase's form 二𫫇英 has four units: character by character
        {u"鰊", u"鰊"},              // its form 𬶠 is outside the BMP
        {u"計\0畫"sv, u"计\0画"sv},  // a NUL splits the phrase
        {u"𠀀\xD800畫", u"𠀀\xD800画"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.traditional));
        EXPECT_EQ(Simplified(c.traditional), c.simplified);
    }

    // Source and destination may be the same buffer, so the result must not suffer from the source
    // being overwritten. Both words here are phrases, which need more than one unit read at a
    // time.
    std::u16string inPlace = u"計畫乾淨";
    EXPECT_EQ(LCMapStringW(LOCALE_ZH_TW, LCMAP_SIMPLIFIED_CHINESE, inPlace.data(), 4, inPlace.data(), 4), 4);
    EXPECT_EQ(inPlace, u"计划干净");
}

// Equality with OpenCC's own result holds only for text whose forms all keep their length in
// UTF-16 units. A sentence added here must not contain a word such as 二噁英, where the two differ on
// purpose.
TEST(LCMapStringW, GivesOpenccResultOnProse) {
    const std::u16string prose =
        u"從前有一座山，山裡有一座廟。廟裡的老和尚每天早上都會打掃院子，把落葉掃得乾乾淨淨。"
        u"他說：「這個計畫要在明年完成，經費由縣政府撥給。」後來，頭髮斑白的他寫了一部名著，"
        u"書中記載了當年的種種往事與鬱鬱不得志的心情。臺灣、香港與澳門的讀者都很喜歡這本書，"
        u"乾隆年間的故事、萬里長城的傳說，以及於是乎、瞭解、藉口、衝突、復興、覆蓋、鐘錶、鍾情。";
    EXPECT_EQ(ToUtf8(Simplified(prose)), OpenccT2s().Convert(ToUtf8(prose)));
}

// Every one of the 13,053 characters of Big5 maps to one unit: OpenCC's form of it when that is one
// BMP unit, itself otherwise; and together as one text, still unit for unit.
TEST(LCMapStringW, MapsEveryBig5CharacterToOneUnit) {
    std::u16string all;
    for (int code = 0xA440; code <= 0xF9D5; ++code) {
        const int lead = code >> 8, trail = code & 0xFF;
        // Skips the codes between the two blocks of characters and the trail bytes outside 40-7E
        // and A1-FE. That leaves 157 trails per full lead byte: 34 × 157 + 63 = 5401 up to C67E,
        // and 48 × 157 + 116 = 7652 from C940 on, together the 13053 asserted below.
        if ((code > 0xC67E && code < 0xC940) || trail < 0x40 || (trail > 0x7E && trail < 0xA1) ||
            trail == 0xFF)
            continue;
        const char bytes[] = {static_cast<char>(lead), static_cast<char>(trail)};
        const std::u16string unit = Decode(950, std::string_view(bytes, 2));
        ASSERT_EQ(unit.size(), 1u) << std::hex << code;
        ASSERT_NE(unit[0], u'\uFFFD') << std::hex << code;
        all += unit;
    }
    ASSERT_EQ(all.size(), 13053u);

    int changed = 0;
    for (const char16_t traditional : all) {
        // OpenCC is asked about the character alone, so no phrase can influence the expected form.
        // A form of two units lies outside the BMP, and then the character itself is expected.
        const std::u16string alone = FromUtf8(OpenccT2s().Convert(ToUtf8({&traditional, 1})));
        const char16_t expected = alone.size() == 1 ? alone[0] : traditional;
        const char16_t mapped = Simplified({&traditional, 1})[0];
        ASSERT_EQ(mapped, expected) << ToUtf8({&traditional, 1});
        changed += mapped != traditional;
    }
    // The loop would also pass if neither side converted anything; this lower bound excludes that.
    EXPECT_GT(changed, 2000);

    // In one text, neighbours may form phrases and map differently than alone, so the single
    // results are no reference here. What must hold is that no unit is left at the NUL that
    // Simplified fills in beforehand, and that none is half of a surrogate pair.
    const std::u16string together = Simplified(all);
    for (const char16_t unit : together)
        ASSERT_TRUE(unit != 0 && (unit < 0xD800 || unit > 0xDFFF));
}

// ICU converters carry state and OpenCC's tables fill lazily: threads must not disturb each other.
TEST(CodePages, ThreadsConvertIndependently) {
    // The text must survive 950, and its simplified form both 936 and UTF-8, or the round trip in
    // the threads would fail without any interference. The expected values are computed before the
    // first thread starts.
    const std::u16string text = u"計畫乾淨，名著與鬱金香。Microsoft 新注音輸入法 €";
    const std::string expectedBig5 = Encode(950, text);
    const std::u16string expectedSimplified = Simplified(text);
    std::vector<std::thread> threads;
    // One counter per thread: each thread writes only its own element, so no lock is needed, and
    // the counters are read after the joins.
    std::vector<int> failures(8, 0);
    for (size_t t = 0; t < failures.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Even threads begin with 936 and odd ones with UTF-8, and each alternates from
                // pass to pass, so that different converters are in demand at the same time.
                const UINT codePage = (i + t) % 2 ? CP_UTF8 : 936;
                const std::u16string simplified = Simplified(Decode(950, expectedBig5));
                const bool same = simplified == expectedSimplified &&
                                  Decode(codePage, Encode(codePage, simplified)) == simplified;
                failures[t] += !same;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (const int f : failures)
        EXPECT_EQ(f, 0);
}

}  // namespace
