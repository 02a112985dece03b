#include "platform/vcl/WidgetText.h"

#include "platform/win/WinNls.h"

#include <algorithm>
#include <climits>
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
    // The double-byte code pages write at most two bytes a unit: one pass does. Only a text
    // that needs more (UTF-8) is counted first.
    std::string narrow(std::min<size_t>(wide.size() * 2, INT_MAX), '\0');
    int count = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, narrow.data(),
                                    static_cast<int>(narrow.size()), nullptr, nullptr);
    if (count <= 0) {
        count = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
        if (count <= 0)
            return {};
        narrow.assign(static_cast<size_t>(count), '\0');
        WideCharToMultiByte(CP_ACP, 0, wide.data(), length, narrow.data(), count, nullptr, nullptr);
    }
    narrow.resize(static_cast<size_t>(count));
    return AnsiString(std::move(narrow));
}

AnsiString FromDisplay(const QString& shown) {
    return NarrowFromWide(
        {reinterpret_cast<const char16_t*>(shown.utf16()), static_cast<size_t>(shown.size())});
}

std::u16string WideFromUtf8(std::string_view utf8) { return WideFromCodePage(CP_UTF8, utf8); }

}  // namespace vcl
