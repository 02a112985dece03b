#pragma once
// Files installed with the program, found relative to the running executable so that the
// build tree and an installed prefix work alike.

#include <string>

namespace speechsvc {

// <exe dir>/../<dir>/<name>
std::string InstalledFile(const std::string& dir, const std::string& name);

}  // namespace speechsvc
