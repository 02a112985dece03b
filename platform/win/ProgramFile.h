#pragma once
// Where the running program's file is, so that the files installed beside it are found in
// the build tree and in an installed prefix alike.

#include <filesystem>

namespace win {

// The running executable; empty when the system does not say (no /proc).
std::filesystem::path ProgramFile();

}  // namespace win
