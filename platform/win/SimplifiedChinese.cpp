// Traditional -> Simplified mapping with OpenCC's t2s, one UTF-16 unit for each unit.
//
// OpenCC cuts text into the phrases of its dictionaries (longest match first) and converts each
// piece. A character that occurs in no phrase of two or more characters converts the same wherever
// it stands, and OpenCC never cuts across it; so such characters go through a table filled from
// OpenCC one character at a time, and only the stretches between them in which a phrase can begin
// are handed to OpenCC. The result is OpenCC's at a fraction of its cost: t2s has a few hundred
// phrases.

#include "platform/files/SmallFile.h"
#include "platform/win/WinNls.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <opencc/Config.hpp>
#include <opencc/Conversion.hpp>
#include <opencc/ConversionChain.hpp>
#include <opencc/Converter.hpp>
#include <opencc/Dict.hpp>
#include <opencc/Exception.hpp>
#include <opencc/Lexicon.hpp>
#include <opencc/MarisaDict.hpp>
#include <opencc/MaxMatchSegmentation.hpp>
#include <opencc/Segments.hpp>
#include <opencc/opencc.h>
#include <regex>
#include <string>
#include <string_view>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <vector>

namespace {

// The data directory OpenCC was installed with, found at build time.
constexpr const char* kDataDirectory = FAYIN_OPENCC_DATA_DIR "/";
// t2s.json is a few hundred bytes and its dictionaries some tens of kilobytes.
constexpr std::size_t kMaxConfigBytes = 64 << 10;
constexpr std::size_t kMaxDictionaryBytes = 64 << 20;

bool IsSingleBmpUnit(char32_t c) { return c != 0 && c <= 0xFFFF && !U_IS_SURROGATE(c); }

void AppendUtf8(std::string& out, WCHAR unit) {
    char bytes[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, unit);
    out.append(bytes, static_cast<size_t>(length));
}

// Decodes UTF-8 into BMP units; false when a code point would not be one BMP unit.
bool DecodeToBmp(std::string_view text, std::u16string& out) {
    out.clear();
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !IsSingleBmpUnit(static_cast<char32_t>(c)))
            return false;
        out.push_back(static_cast<char16_t>(c));
    }
    return true;
}

class TraditionalToSimplified {
public:
    // The loaded mapping, or nullptr with `why` set ("<file>: <reason>"). A failed load is
    // tried again on the next call, so data put back is used without a restart.
    static TraditionalToSimplified* Instance(std::string* why = nullptr);

    // Maps n units, allowing source == destination.
    void Map(const WCHAR* source, size_t n, WCHAR* destination);

private:
    explicit TraditionalToSimplified(opencc::ConverterPtr converter);
    static std::unique_ptr<TraditionalToSimplified> Load(std::string& why);
    void AddPhraseKeys(const opencc::Dict& dict);
    WCHAR MapAlone(WCHAR unit);
    void MapRun(const WCHAR* source, size_t n, WCHAR* destination);

    opencc::ConverterPtr converter_;
    std::mutex openccMutex_;             // OpenCC makes no promise about concurrent use of one converter
    std::bitset<0x10000> inPhrase_;      // occurs in a phrase of two or more characters
    std::bitset<0x10000> startsPhrase_;  // begins such a phrase
    // Filled lazily: 0 is unknown, otherwise kKnown | the mapped unit.
    static constexpr uint32_t kKnown = 0x10000;
    std::array<std::atomic<uint32_t>, 0x10000> alone_{};
};

TraditionalToSimplified* TraditionalToSimplified::Instance(std::string* why) {
    static std::atomic<TraditionalToSimplified*> loaded = nullptr;
    if (TraditionalToSimplified* mapping = loaded.load(std::memory_order_acquire))
        return mapping;
    static std::mutex mutex;
    static std::unique_ptr<TraditionalToSimplified> owner;
    std::lock_guard lock(mutex);
    if (!owner) {
        std::string failure;
        owner = Load(failure);
        if (!owner) {
            if (why)
                *why = failure;
            return nullptr;
        }
        loaded.store(owner.get(), std::memory_order_release);
    }
    return owner.get();
}

// OpenCC looks for a dictionary in the current directory before its own, so every file name
// of the configuration is made absolute first; each file is checked as SmallFile.h does
// before OpenCC opens it.
std::unique_ptr<TraditionalToSimplified> TraditionalToSimplified::Load(std::string& why) {
    const std::string config = std::string(kDataDirectory) + OPENCC_DEFAULT_CONFIG_TRAD_TO_SIMP;
    std::string json;
    if (why = files::ReadSmallFile(config, kMaxConfigBytes, json); !why.empty())
        return nullptr;
    static const std::regex fileName(R"re(("file"\s*:\s*")([^"\\]*)")re");
    std::vector<std::string> dictionaries;
    std::string absolute;
    auto at = json.cbegin();
    for (std::sregex_iterator it(json.begin(), json.end(), fileName), end; it != end; ++it) {
        const std::string name = (*it)[2];
        const std::string path = name.starts_with('/') ? name : kDataDirectory + name;
        if (why = files::CheckSmallFile(path, kMaxDictionaryBytes); !why.empty())
            return nullptr;
        dictionaries.push_back(path);
        absolute.append(at, (*it)[2].first).append(path);
        at = (*it)[2].second;
    }
    absolute.append(at, json.cend());
    try {
        return std::unique_ptr<TraditionalToSimplified>(
            new TraditionalToSimplified(opencc::Config().NewFromString(absolute, kDataDirectory)));
    } catch (const opencc::Exception& e) {
        why = config + ": " + e.what();
    } catch (const std::exception& e) {
        why = config + ": " + e.what();
    }
    // OpenCC's text seldom names the file at fault: find the dictionary that does not load.
    for (const auto& path : dictionaries) {
        if (!path.ends_with(".ocd2"))
            continue;
        try {
            opencc::SerializableDict::NewFromFile<opencc::MarisaDict>(path);
        } catch (const opencc::Exception& e) {
            why = path + ": " + e.what();
            break;
        } catch (const std::exception& e) {
            why = path + ": " + e.what();
            break;
        }
    }
    return nullptr;
}

TraditionalToSimplified::TraditionalToSimplified(opencc::ConverterPtr converter)
    : converter_(std::move(converter)) {
    const auto segmentation =
        std::dynamic_pointer_cast<opencc::MaxMatchSegmentation>(converter_->GetSegmentation());
    if (!segmentation) {
        // Unknown segmentation: any character may be cut differently, so everything goes to OpenCC.
        inPhrase_.set();
        startsPhrase_.set();
        return;
    }
    AddPhraseKeys(*segmentation->GetDict());
    for (const auto& conversion : converter_->GetConversionChain()->GetConversions())
        AddPhraseKeys(*conversion->GetDict());
}

void TraditionalToSimplified::AddPhraseKeys(const opencc::Dict& dict) {
    const opencc::LexiconPtr lexicon = dict.GetLexicon();
    for (const auto& entry : *lexicon) {
        const std::string key = entry->Key();
        const auto* bytes = reinterpret_cast<const uint8_t*>(key.data());
        const auto length = static_cast<int32_t>(key.size());
        int32_t i = 0;
        UChar32 first;
        U8_NEXT(bytes, i, length, first);
        if (i >= length)
            continue;  // a single character converts the same alone
        if (first >= 0 && first <= 0xFFFF)
            startsPhrase_.set(static_cast<size_t>(first));
        for (UChar32 c = first;;) {
            if (c >= 0 && c <= 0xFFFF)
                inPhrase_.set(static_cast<size_t>(c));
            if (i >= length)
                break;
            U8_NEXT(bytes, i, length, c);
        }
    }
}

WCHAR TraditionalToSimplified::MapAlone(WCHAR unit) {
    const uint32_t known = alone_[unit].load(std::memory_order_relaxed);
    if (known)
        return static_cast<WCHAR>(known & 0xFFFF);

    WCHAR mapped = unit;
    if (IsSingleBmpUnit(unit)) {
        std::string utf8;
        AppendUtf8(utf8, unit);
        std::string converted;
        {
            std::lock_guard lock(openccMutex_);
            converted = converter_->Convert(utf8);
        }
        std::u16string units;
        if (DecodeToBmp(converted, units) && units.size() == 1)
            mapped = units[0];
    }
    alone_[unit].store(kKnown | mapped, std::memory_order_relaxed);
    return mapped;
}

// A run of phrase characters, bounded by characters OpenCC never joins to a phrase.
void TraditionalToSimplified::MapRun(const WCHAR* source, size_t n, WCHAR* destination) {
    std::string utf8;
    for (size_t i = 0; i < n; ++i)
        AppendUtf8(utf8, source[i]);

    opencc::SegmentsPtr pieces, converted;
    {
        std::lock_guard lock(openccMutex_);
        pieces = converter_->GetSegmentation()->Segment(utf8);
        converted = converter_->GetConversionChain()->Convert(pieces);
    }

    size_t done = 0;
    if (converted->Length() == pieces->Length()) {
        std::u16string piece, mapped;
        for (size_t k = 0; k < pieces->Length() && done < n; ++k) {
            if (!DecodeToBmp(pieces->At(k), piece) || piece.size() > n - done)
                break;
            // A piece whose Simplified form has another number of units goes character by character.
            if (DecodeToBmp(converted->At(k), mapped) && mapped.size() == piece.size())
                std::copy(mapped.begin(), mapped.end(), destination + done);
            else
                for (size_t i = 0; i < piece.size(); ++i)
                    destination[done + i] = MapAlone(piece[i]);
            done += piece.size();
        }
    }
    for (; done < n; ++done)
        destination[done] = MapAlone(source[done]);
}

void TraditionalToSimplified::Map(const WCHAR* source, size_t n, WCHAR* destination) {
    for (size_t i = 0; i < n;) {
        if (!inPhrase_[source[i]]) {
            destination[i] = MapAlone(source[i]);
            ++i;
            continue;
        }
        size_t end = i;
        size_t firstStart = n;
        while (end < n && inPhrase_[source[end]]) {
            if (firstStart == n && startsPhrase_[source[end]])
                firstStart = end;
            ++end;
        }
        // Before the first character that can begin a phrase, and in a run where a phrase can begin
        // only at the last character, nothing can join.
        for (; i < firstStart && i < end; ++i)
            destination[i] = MapAlone(source[i]);
        if (end - i >= 2)
            MapRun(source + i, end - i, destination + i);
        else if (i < end)
            destination[i] = MapAlone(source[i]);
        i = end;
    }
}

}  // namespace

int LCMapStringW(LCID locale, DWORD mapFlags, LPCWSTR source, int sourceLength, LPWSTR destination,
                 int destinationCapacity) {
    if (locale != LOCALE_ZH_TW || mapFlags != LCMAP_SIMPLIFIED_CHINESE)
        return 0;
    if (!source || sourceLength == 0 || sourceLength < -1)
        return 0;
    if (destinationCapacity < 0 || (destinationCapacity > 0 && !destination))
        return 0;
    size_t n = static_cast<size_t>(sourceLength);
    if (sourceLength == -1) {
        n = std::char_traits<WCHAR>::length(source) + 1;
        if (n > static_cast<size_t>(std::numeric_limits<int>::max()))
            return 0;
    }
    if (destinationCapacity == 0)
        return static_cast<int>(n);
    if (static_cast<size_t>(destinationCapacity) < n)
        return 0;

    TraditionalToSimplified* mapping = TraditionalToSimplified::Instance();
    if (!mapping)
        return 0;
    mapping->Map(source, n, destination);
    return static_cast<int>(n);
}

std::string win::LoadSimplifiedChineseData() {
    std::string why;
    TraditionalToSimplified::Instance(&why);
    return why;
}
