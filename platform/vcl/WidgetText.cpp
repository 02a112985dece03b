#include "platform/vcl/WidgetText.h"

#include "platform/win/WinNls.h"

#include <string>

namespace vcl {
namespace {
std::u16string WideFromCodePage(UINT codePage, std::string_view bytes) {
    if (bytes.empty())
        return {};
    const int length = static_cast<int>(bytes.size());
    const int count = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    std::u16string wide(static_cast<size_t>(count > 0 ? count : 0), u'\0');
    if (count > 0)
        MultiByteToWideChar(codePage, 0, bytes.data(), length, wide.data(), count);
    return wide;
}
}  // namespace

QString ToDisplay(const AnsiString& narrow) {
    const std::u16string wide = WideFromCodePage(CP_ACP, narrow.view());
    return QString(reinterpret_cast<const QChar*>(wide.data()), static_cast<qsizetype>(wide.size()));
}

AnsiString NarrowFromWide(std::u16string_view wide) {
    if (wide.empty())
        return {};
    const int length = static_cast<int>(wide.size());
    const int count = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (count <= 0)
        return {};
    std::string narrow(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), length, narrow.data(), count, nullptr, nullptr);
    return AnsiString(std::string_view(narrow));
}

AnsiString FromDisplay(const QString& shown) {
    return NarrowFromWide({reinterpret_cast<const char16_t*>(shown.utf16()), static_cast<size_t>(shown.size())});
}

std::u16string WideFromUtf8(std::string_view utf8) { return WideFromCodePage(CP_UTF8, utf8); }

}  // namespace vcl
