#pragma once
// Where the running program's file is, so that the files installed beside it are found in
// the build tree and in an installed prefix alike.

#include <filesystem>

namespace win {

// The running executable; empty when the system does not say (no /proc).
std::filesystem::path ProgramFile();

// A file installed with the program: `besideProgram` taken from the executable's folder
// (e.g. "../share/fayin/voices.conf"); where the executable's path cannot be read, `installed`,
// the absolute path the build put it at. Never a path relative to the current directory.
std::filesystem::path InstalledPath(const std::filesystem::path& besideProgram,
                                    const std::filesystem::path& installed);

}  // namespace win
