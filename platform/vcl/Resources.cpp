#include "platform/vcl/Resources.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vcl {
namespace {
struct ResourceTable {
    std::mutex mutex;
    // Values stay put when the map grows, so a found view outlives later registrations of
    // other names; a re-registered name keeps its old data alive as well.
    std::map<std::string, std::shared_ptr<const std::string>, std::less<>> data;
    std::vector<std::shared_ptr<const std::string>> retired;
};
ResourceTable& Table() {
    static ResourceTable table;
    return table;
}
}  // namespace

void RegisterResource(std::string_view name, std::string_view data) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    auto& slot = table.data[std::string(name)];
    if (slot)
        table.retired.push_back(slot);
    slot = std::make_shared<const std::string>(data);
}

std::optional<std::string_view> FindResource(std::string_view name) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.data.find(name);
    if (it == table.data.end())
        return std::nullopt;
    return std::string_view(*it->second);
}
}  // namespace vcl
