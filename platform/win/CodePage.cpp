// Code pages over ICU converters.

#include "platform/win/WinNls.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>

static_assert(sizeof(UChar) == sizeof(WCHAR));

namespace {

struct CodePageTable {
    UINT codePage;
    const char* icuName;
};

// ICU's "cp950" and "cp936" open IBM's tables; the -2000 ones are those Windows ships.
constexpr CodePageTable kCodePages[] = {
    {950, "windows-950-2000"},
    {936, "windows-936-2000"},
    {1252, "windows-1252"},
    {CP_UTF8, "UTF-8"},
};

constexpr UINT kDefaultAnsiCodePage = 950;

int CodePageIndex(UINT codePage) {
    if (codePage == CP_ACP)
        codePage = GetACP();
    for (size_t i = 0; i < std::size(kCodePages); ++i)
        if (kCodePages[i].codePage == codePage)
            return static_cast<int>(i);
    return -1;
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// An ICU converter carries conversion state, so each thread keeps its own.
UConverter* OpenConverter(UINT codePage) {
    const int index = CodePageIndex(codePage);
    if (index < 0)
        return nullptr;
    thread_local std::array<std::unique_ptr<UConverter, ConverterCloser>, std::size(kCodePages)> cache;
    auto& slot = cache[static_cast<size_t>(index)];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        slot.reset(ucnv_open(kCodePages[index].icuName, &status));
        if (U_FAILURE(status))
            slot.reset();
    }
    return slot.get();
}

void ToReplacementCharacter(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                            UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR)
        return;  // reset, close, clone: nothing to substitute
    static constexpr UChar kReplacement = 0xFFFD;
    *status = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, status);
}

struct SubstitutionContext {
    bool used = false;
};

void ToDefaultCharacter(const void* context, UConverterFromUnicodeArgs* args, const UChar* units,
                        int32_t length, UChar32 codePoint, UConverterCallbackReason reason,
                        UErrorCode* status) {
    if (reason <= UCNV_IRREGULAR)
        static_cast<SubstitutionContext*>(const_cast<void*>(context))->used = true;
    UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, codePoint, reason, status);
}

// Big5 has neither 〇 nor 々, which Chinese writes in numbers and for a repeat (二〇〇八年, 人々):
// each is given as what it stands for, 零 or the character it repeats, so that the text holds a
// character that is read rather than the default one. Empty when the text has neither.
std::u16string FittedToBig5(const UChar* source, int length) {
    const std::u16string_view text(reinterpret_cast<const char16_t*>(source), static_cast<size_t>(length));
    if (text.find_first_of(u"\u3007\u3005") == std::u16string_view::npos)
        return {};
    std::u16string fitted(text);
    for (size_t i = 0; i < fitted.size(); ++i) {
        if (fitted[i] == u'\u3007')
            fitted[i] = u'零';
        else if (fitted[i] == u'\u3005' && i > 0 && !U16_IS_SURROGATE(fitted[i - 1]) &&
                 fitted[i - 1] > u'\u2E7F')
            fitted[i] = fitted[i - 1];
    }
    return fitted;
}

// The counting rules shared by every function here. Returns the source length to convert, or -1
// when the arguments are refused.
template <class Unit>
int CheckedSourceLength(const Unit* source, int sourceLength, const void* destination,
                        int destinationCapacity) {
    if (!source || sourceLength == 0 || sourceLength < -1)
        return -1;
    if (destinationCapacity < 0 || (destinationCapacity > 0 && !destination))
        return -1;
    if (sourceLength == -1) {
        const size_t length = std::char_traits<Unit>::length(source) + 1;
        if (length > static_cast<size_t>(std::numeric_limits<int>::max()))
            return -1;
        sourceLength = static_cast<int>(length);
    }
    return sourceLength;
}

// Runs one ICU conversion to completion. Output goes to the destination while it fits, then only
// counts, so a size query needs no buffer of the full size and nothing is written past the capacity.
template <class Out, class Step> int Convert(Out* destination, int destinationCapacity, Step step) {
    std::array<Out, 1024> scratch;
    const bool writing = destinationCapacity > 0;
    Out* target = writing ? destination : scratch.data();
    Out* targetLimit = writing ? destination + destinationCapacity : scratch.data() + scratch.size();
    std::int64_t total = 0;
    for (;;) {
        Out* const start = target;
        UErrorCode status = U_ZERO_ERROR;
        step(&target, targetLimit, &status);
        total += target - start;
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // ICU stops at a full destination even when what is left writes nothing (a trailing
            // default-ignorable character such as U+FEFF), so the rest is counted and only output
            // beyond the capacity makes the destination too small.
            target = scratch.data();
            targetLimit = scratch.data() + scratch.size();
            continue;
        }
        if (U_FAILURE(status) || total > std::numeric_limits<int>::max())
            return 0;
        if (writing && total > destinationCapacity)
            return 0;
        return static_cast<int>(total);
    }
}

}  // namespace

UINT GetACP() {
    const char* value = std::getenv("FAYIN_ANSI_CODEPAGE");
    if (!value || !*value)
        return kDefaultAnsiCodePage;
    for (const auto& entry : kCodePages)
        if (std::to_string(entry.codePage) == value)
            return entry.codePage;

    // Once per distinct value: the setting is read on every call, but one bad value is one report.
    static std::mutex mutex;
    static std::string reported;
    std::lock_guard lock(mutex);
    if (reported != value) {
        reported = value;
        std::fprintf(stderr,
                     "fayin: FAYIN_ANSI_CODEPAGE=\"%s\" is not a supported code page (use 950, 936, 1252 or "
                     "65001); using %u\n",
                     value, kDefaultAnsiCodePage);
    }
    return kDefaultAnsiCodePage;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR destination,
                        int destinationCapacity) {
    const int length = CheckedSourceLength(source, sourceLength, destination, destinationCapacity);
    UConverter* converter = flags == 0 && length > 0 ? OpenConverter(codePage) : nullptr;
    if (!converter)
        return 0;

    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter, ToReplacementCharacter, nullptr, nullptr, nullptr, &status);
    ucnv_resetToUnicode(converter);
    const char* in = source;
    const char* const inLimit = source + length;
    return Convert(reinterpret_cast<UChar*>(destination), destinationCapacity,
                   [&](UChar** target, UChar* targetLimit, UErrorCode* err) {
                       ucnv_toUnicode(converter, target, targetLimit, &in, inLimit, nullptr, true, err);
                   });
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR destination,
                        int destinationCapacity, LPCSTR defaultChar, BOOL* usedDefaultChar) {
    const int length = CheckedSourceLength(source, sourceLength, destination, destinationCapacity);
    UConverter* converter = flags == 0 && length > 0 ? OpenConverter(codePage) : nullptr;
    if (!converter)
        return 0;
    const bool utf8 = ucnv_getType(converter) == UCNV_UTF8;
    if (utf8 && (defaultChar || usedDefaultChar))
        return 0;

    UErrorCode status = U_ZERO_ERROR;
    if (!utf8) {
        // A default character is one character of the code page: two bytes when it starts with a lead byte.
        const char* substitute = defaultChar && *defaultChar ? defaultChar : "?";
        const bool doubleByte = ucnv_getMaxCharSize(converter) > 1 &&
                                static_cast<unsigned char>(substitute[0]) >= 0x81 && substitute[1] != '\0';
        ucnv_setSubstChars(converter, substitute, doubleByte ? 2 : 1, &status);
        if (U_FAILURE(status))
            return 0;
    }
    SubstitutionContext substitution;
    ucnv_setFromUCallBack(converter, ToDefaultCharacter, &substitution, nullptr, nullptr, &status);
    ucnv_resetFromUnicode(converter);
    const UChar* in = reinterpret_cast<const UChar*>(source);
    const std::u16string fitted =
        kCodePages[CodePageIndex(codePage)].codePage == 950 ? FittedToBig5(in, length) : std::u16string();
    if (!fitted.empty())
        in = reinterpret_cast<const UChar*>(fitted.data());
    const UChar* const inLimit = in + length;
    const int result =
        Convert(destination, destinationCapacity, [&](char** target, char* targetLimit, UErrorCode* err) {
            ucnv_fromUnicode(converter, target, targetLimit, &in, inLimit, nullptr, true, err);
        });
    if (usedDefaultChar)
        *usedDefaultChar = substitution.used ? TRUE : FALSE;
    return result;
}

std::u16string win::WideFromCodePage(UINT codePage, std::string_view bytes) {
    if (bytes.empty())
        return {};
    const int length = static_cast<int>(bytes.size());
    std::u16string wide(bytes.size(), u'\0');
    const int count = MultiByteToWideChar(codePage, 0, bytes.data(), length, wide.data(), length);
    wide.resize(static_cast<size_t>(count > 0 ? count : 0));
    return wide;
}

std::u16string win::DisplayText(std::string_view ansi) {
    std::u16string shown = WideFromCodePage(CP_ACP, ansi);
    for (size_t at = 0; (at = shown.find(u"\r\n", at)) != std::u16string::npos;)
        shown.erase(at, 1);
    return shown;
}
