// SPDX-License-Identifier: GPL-3.0-or-later
// One server per cable and per served folder. A server holds an exclusive
// flock on its cable file and on the directory it serves for as long as it
// runs; the kernel drops both when the process ends, however it ends, so a
// killed server leaves no claim behind to block the next one. A second
// server is refused with the process id of the one that holds the claim.
// A Spectrum side may look for the server's claim with a shared flock held
// for an instant; the server's refusal names exclusive holders only, and
// waits out such a look.
#pragma once
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace nibblewire {

// Another server already holds the cable or the folder: "another server
// (process 4711) is using this folder".
class AlreadyServed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Takes the exclusive claim on the open file or directory descriptor, for
// as long as it stays open; throws AlreadyServed naming what (for example
// "the virtual cable CABLE") when another process holds it. A file system
// without locks gives no claim and no refusal.
void ClaimForThisServer(int descriptor, const std::string& what);

// The process that holds an exclusive flock on the file that descriptor is
// open on, as /proc/locks shows it; nothing when none is shown.
std::optional<long> FlockHolder(int descriptor);

// Whether another open file holds an exclusive flock on the file that
// descriptor is open on: tried with a shared flock on that descriptor, taken
// and dropped at once (so the descriptor must hold no flock of its own).
// Unknown on a file system without locks.
enum class ClaimSeen { Held, Free, Unknown };
ClaimSeen LookForClaim(int descriptor);

// The process that holds a write lock of an open file description (F_OFD_SETLK)
// at the offset of the file that descriptor is open on. /proc/locks shows no
// process for these locks, so each process's descriptors are looked at, in
// /proc/PID/fdinfo; nothing when none is found (or may be read).
std::optional<long> RangeLockHolder(int descriptor, long offset);

// Holds the claim on a directory while it lives.
class FolderClaim {
 public:
  explicit FolderClaim(const std::filesystem::path& folder);
  ~FolderClaim();
  FolderClaim(const FolderClaim&) = delete;
  FolderClaim& operator=(const FolderClaim&) = delete;

 private:
  int descriptor_ = -1;
};

}  // namespace nibblewire
