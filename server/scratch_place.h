// SPDX-License-Identifier: GPL-3.0-or-later
// Where the ScratchTape lives, chosen before start-up, and what becomes of
// the blocks in it. By default it is TEMP\UNKNOWN in the served folder. A
// folder the server may not write (a mounted archive, a share, a collection
// of another user's) is served write-protected, with the scratch tape in a
// fresh private directory outside it; --scratch names the directory in any
// case. Blocks that S put in the scratch tape are never thrown away: a
// scratch tape that holds anything is kept as SAVED-<n>.TAP beside it, at
// shut-down and, for one left by a server that was killed, at start-up.
#pragma once
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "dos/dos_disk.h"
#include "state/server_state.h"

namespace nibblewire {

// A scratch directory that cannot be made or used; the servers end with one
// line and 1, as for a folder that cannot be served.
class ScratchUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ScratchPlace {
 public:
  // asked: --scratch's directory, made when missing; empty for the default.
  // Write-protects served when the scratch tape cannot live in it, and says
  // so in one line on log. Throws ScratchUnavailable.
  ScratchPlace(DosDisk& served, const std::filesystem::path& asked, std::FILE* log);
  // A private directory made here goes again, with an empty scratch file in
  // it; one that holds anything more stays.
  ~ScratchPlace();
  ScratchPlace(const ScratchPlace&) = delete;
  ScratchPlace& operator=(const ScratchPlace&) = delete;

  // Points the state at the scratch directory's own disk, if it has one.
  void Serve(ServerState& state);

 private:
  std::optional<std::filesystem::path> directory_;  // outside the served folder
  bool made_private_ = false;
  std::optional<DosDisk> disk_;
};

// Keeps a ScratchTape that holds anything as SAVED-<n>.TAP in its directory,
// n one past the highest there, and says so in one line on standard error;
// leaves an empty or missing one as it is. The file must not be open.
void KeepScratchTape(ServerState& state);

}  // namespace nibblewire
