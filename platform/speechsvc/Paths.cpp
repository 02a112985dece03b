/*
 * Joins dir and name under both ".." and the built-in prefix, leaving the choice between them to
 * InstalledPath.
 */
#include "platform/speechsvc/Paths.h"

#include "platform/win/ProgramFile.h"

namespace speechsvc {

std::string InstalledFile(const std::string& dir, const std::string& name) {
    return win::InstalledPath(std::filesystem::path("..") / dir / name,
                              std::filesystem::path(FAYIN_INSTALL_PREFIX) / dir / name)
        .string();
}

}  // namespace speechsvc
