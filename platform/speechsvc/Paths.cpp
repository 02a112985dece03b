#include "platform/speechsvc/Paths.h"

#include "platform/win/ProgramFile.h"

namespace speechsvc {

std::string InstalledFile(const std::string& dir, const std::string& name) {
    return (win::ProgramFile().parent_path().parent_path() / dir / name).string();
}

}  // namespace speechsvc
