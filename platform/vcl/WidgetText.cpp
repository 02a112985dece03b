#include "platform/vcl/WidgetText.h"

#include "platform/win/WinNls.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

namespace vcl {
using win::WideFromCodePage;

QString ToDisplay(const AnsiString& narrow) {
    const std::u16string wide = WideFromCodePage(CP_ACP, narrow.view());
    return QString(reinterpret_cast<const QChar*>(wide.data()), static_cast<qsizetype>(wide.size()));
}

AnsiString NarrowFromWide(std::u16string_view wide) {
    if (wide.empty())
        return {};
    const int length = static_cast<int>(wide.size());
    // The double-byte code pages write at most two bytes a unit: one pass does, into scratch
    // that is never filled first, so a long text costs one pass and one copy of its bytes.
    // Only a text that needs more (UTF-8) is counted first.
    const size_t capacity = std::min<size_t>(wide.size() * 2, INT_MAX);
    const std::unique_ptr<char[]> scratch(new char[capacity]);
    int count = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, scratch.get(), static_cast<int>(capacity),
                                    nullptr, nullptr);
    if (count > 0)
        return AnsiString(std::string_view(scratch.get(), static_cast<size_t>(count)));
    count = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (count <= 0)
        return {};
    std::string narrow(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), length, narrow.data(), count, nullptr, nullptr);
    return AnsiString(std::move(narrow));
}

AnsiString FromDisplay(const QString& shown) {
    return NarrowFromWide(
        {reinterpret_cast<const char16_t*>(shown.utf16()), static_cast<size_t>(shown.size())});
}

std::u16string WideFromUtf8(std::string_view utf8) { return WideFromCodePage(CP_UTF8, utf8); }

}  // namespace vcl
