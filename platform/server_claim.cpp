#include "platform/server_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace nibblewire {

std::optional<long> FlockHolder(int descriptor) {
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) return std::nullopt;
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  // "1: FLOCK  ADVISORY  WRITE 4711 fe:00:247066 0 EOF"; a waiter's line
  // has "->" after the number and is no holder.
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, where;
    long pid = 0;
    if (!(fields >> number >> kind) || kind != "FLOCK") continue;
    if (!(fields >> advisory >> mode >> pid >> where)) continue;
    if (where == device && pid > 0) return pid;
  }
  return std::nullopt;
}

void ClaimForThisServer(int descriptor, const std::string& what) {
  if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) return;
  if (errno != EWOULDBLOCK) return;  // no locks on this file system: serve unclaimed
  // The holder may be ending at this moment; a few looks find its id or its
  // claim gone.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (const std::optional<long> holder = FlockHolder(descriptor)) {
      throw AlreadyServed("another server (process " + std::to_string(*holder) + ") is using " + what);
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  throw AlreadyServed("another server is using " + what);
}

FolderClaim::FolderClaim(const std::filesystem::path& folder) {
  descriptor_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened is refused soon enough by start-up, with
  // the report that says why.
  if (descriptor_ < 0) return;
  try {
    ClaimForThisServer(descriptor_, "this folder");
  } catch (...) {
    ::close(descriptor_);
    throw;
  }
}

FolderClaim::~FolderClaim() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace nibblewire
