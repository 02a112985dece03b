#pragma once
// Narrow text (bytes in a code page) and wide text (UTF-16, held as a BSTR).

#include "platform/com/Bstr.h"

#include <string>
#include <string_view>
#include <utility>

class AnsiString {
public:
    AnsiString() = default;
    AnsiString(std::string_view bytes) : bytes_(bytes) {}
    AnsiString(std::string&& bytes) : bytes_(std::move(bytes)) {}  // a long text is not copied
    AnsiString(const char* text) : bytes_(text ? text : "") {}

    // Never null; an empty text reads as "". The bytes may hold NULs.
    const char* c_str() const { return bytes_.c_str(); }
    int Length() const { return static_cast<int>(bytes_.size()); }
    bool IsEmpty() const { return bytes_.empty(); }
    std::string_view view() const { return bytes_; }

    friend bool operator==(const AnsiString&, const AnsiString&) = default;

private:
    std::string bytes_;
};

class WideString {
public:
    WideString() = default;
    WideString(std::u16string_view units);
    WideString(const WideString& other);
    WideString(WideString&& other) noexcept : bstr_(std::exchange(other.bstr_, nullptr)) {}
    WideString& operator=(WideString other) noexcept {
        std::swap(bstr_, other.bstr_);
        return *this;
    }
    ~WideString() { SysFreeString(bstr_); }

    // For an out-parameter: frees what is held and gives the slot to write a new BSTR into.
    BSTR* Reset();

    BSTR c_bstr() const { return bstr_; }  // nullptr when empty
    int Length() const { return static_cast<int>(SysStringLen(bstr_)); }
    bool IsEmpty() const { return Length() == 0; }
    std::u16string_view view() const { return {bstr_ ? bstr_ : u"", SysStringLen(bstr_)}; }
    void SetLength(int length);  // keeps the first `length` units

    friend bool operator==(const WideString& a, const WideString& b) { return a.view() == b.view(); }

private:
    BSTR bstr_ = nullptr;
};

// `bytes` in `codePage` as wide text, decoded straight into the wide text's own storage;
// empty for an unknown code page. Throws std::bad_alloc when there is no room for it.
WideString WideFromBytes(UINT codePage, std::string_view bytes);
