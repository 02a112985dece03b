#include "platform/speechsvc/Paths.h"

#include <filesystem>
#include <system_error>

namespace speechsvc {

std::string InstalledFile(const std::string& dir, const std::string& name) {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return (exe.parent_path().parent_path() / dir / name).string();
}

}  // namespace speechsvc
