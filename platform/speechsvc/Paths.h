#pragma once
// Files installed with the program, found relative to the running executable so that the
// build tree and an installed prefix work alike.

#include <string>

namespace speechsvc {

// <exe dir>/../<dir>/<name>; where the executable's own path cannot be read (no /proc),
// <install prefix>/<dir>/<name> with the prefix the program was built for. Never a path
// relative to the current directory.
std::string InstalledFile(const std::string& dir, const std::string& name);

}  // namespace speechsvc
