// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/private_directory.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace nibblewire {

// Chooses a parent directory from the environment and makes a uniquely named directory in it. The
// choice is not checked on disk, so an unusable base shows only when mkdtemp fails.
std::filesystem::path PrivateDirectoryBase() {
  if (const char* runtime = std::getenv("RUNTIME_DIRECTORY"); runtime != nullptr && *runtime != '\0') {
    const std::string first(runtime, std::strcspn(runtime, ":"));  // several directories are joined by ':'
    // An empty first entry, as in ":/run/b", falls through to TMPDIR; later entries are not tried.
    if (!first.empty()) return first;
  }
  if (const char* temporary = std::getenv("TMPDIR"); temporary != nullptr && *temporary != '\0') return temporary;
  return "/tmp";
}

std::optional<std::filesystem::path> MakePrivateDirectory(const std::filesystem::path& base, const std::string& prefix,
                                                          std::string& reason) {
  const std::string pattern = (base / (prefix + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable copy with its own
  // terminator.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    reason = std::strerror(errno);
    return std::nullopt;
  }
  return std::filesystem::path(name.data());
}

}  // namespace nibblewire
