/*
 * Finds the running executable through the /proc/self/exe link, without throwing on failure.
 */
#include "platform/win/ProgramFile.h"

#include <system_error>

std::filesystem::path win::ProgramFile() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}
