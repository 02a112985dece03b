#pragma once
// Resources linked into the program (the stored layouts, the application icon), by name.

#include <optional>
#include <string_view>

namespace vcl {
// The newest registration of a name wins, so a test can put a layout of its own in place.
void RegisterResource(std::string_view name, std::string_view data);
std::optional<std::string_view> FindResource(std::string_view name);
}  // namespace vcl
