// Any byte string is valid input to the conversion: it must neither crash nor break the
// invariants callers rely on.
#include "textconv/Big5ToGB.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const AnsiString input(std::string_view(reinterpret_cast<const char*>(data), size));
    const AnsiString gb = Big5ToGB(input);
    const WideString wide = Big5ToGBUnicode(input);

    // The GB text is cut at its first NUL, and each GB byte decodes to at most one unit.
    if (gb.view().find('\0') != std::string_view::npos)
        std::abort();
    if (wide.Length() > gb.Length())
        std::abort();
    if (input.IsEmpty() && (!gb.IsEmpty() || !wide.IsEmpty()))
        std::abort();
    return 0;
}
