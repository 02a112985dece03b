/*
 * Locates installed files from the running executable's own path, read from /proc.
 */
#include "platform/win/ProgramFile.h"

#include <system_error>

std::filesystem::path win::ProgramFile() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::filesystem::path win::InstalledPath(const std::filesystem::path& besideProgram,
                                         const std::filesystem::path& installed) {
    const std::filesystem::path program = ProgramFile();
    // For /opt/x/bin/app, "../share/a" gives /opt/x/share/a; an empty program path is not
    // absolute, so `installed` is taken.
    return (program.is_absolute() ? program.parent_path() / besideProgram : installed).lexically_normal();
}
