/*
 * Joins names onto the running program's root, without checking that the file exists.
 */
#include "platform/speechsvc/Paths.h"

#include "platform/win/ProgramFile.h"

namespace speechsvc {

std::string InstalledFile(const std::string& dir, const std::string& name) {
    const std::filesystem::path program = win::ProgramFile();
    // The first parent drops the program's name, the second its directory: /opt/x/bin/app gives
    // /opt/x.
    const std::filesystem::path root = program.is_absolute() ? program.parent_path().parent_path()
                                                             : std::filesystem::path(FAYIN_INSTALL_PREFIX);
    return (root / dir / name).string();
}

}  // namespace speechsvc
