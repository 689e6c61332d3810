// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/server_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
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
  // has "->" after the number and is no holder, and a READ lock is a
  // Spectrum side's look for the claim.
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, where;
    long pid = 0;
    if (!(fields >> number >> kind) || kind != "FLOCK") continue;
    if (!(fields >> advisory >> mode >> pid >> where)) continue;
    if (where == device && mode == "WRITE" && pid > 0) return pid;
  }
  return std::nullopt;
}

ClaimSeen LookForClaim(int descriptor) {
  if (::flock(descriptor, LOCK_SH | LOCK_NB) == 0) {
    ::flock(descriptor, LOCK_UN);
    return ClaimSeen::Free;
  }
  return errno == EWOULDBLOCK ? ClaimSeen::Held : ClaimSeen::Unknown;
}

std::optional<long> RangeLockHolder(int descriptor, long offset) {
  namespace fs = std::filesystem;
  struct stat target {};
  if (::fstat(descriptor, &target) != 0) return std::nullopt;
  const auto all_digits = [](const std::string& name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
  };
  std::error_code error;
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename().string();
    if (!all_digits(pid)) continue;
    std::error_code unreadable;  // another user's process, or one that has just ended
    for (const fs::directory_entry& open : fs::directory_iterator(process.path() / "fd", unreadable)) {
      struct stat info {};
      if (::stat(open.path().c_str(), &info) != 0) continue;
      if (info.st_dev != target.st_dev || info.st_ino != target.st_ino) continue;
      // "lock:\t1: OFDLCK ADVISORY  WRITE -1 fe:00:247066 4 4": the locks of
      // this open file description, the range's first and last byte last.
      std::ifstream details(process.path() / "fdinfo" / open.path().filename());
      std::string line;
      while (std::getline(details, line)) {
        std::istringstream fields(line);
        std::string tag, number, kind, advisory, mode, owner, where;
        long first = -1;
        if (!(fields >> tag >> number >> kind >> advisory >> mode >> owner >> where >> first)) continue;
        if (tag == "lock:" && kind == "OFDLCK" && mode == "WRITE" && first == offset) return std::stol(pid);
      }
    }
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
