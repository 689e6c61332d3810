// SPDX-License-Identifier: GPL-3.0-or-later
#include "snapshot/snapshot_file.h"

#include <algorithm>
#include <span>

#include "state/server_state.h"

namespace nibblewire {

DosFile& CurrentSnapshotFile(ServerState& state, CallSite where) {
  TapeState& tape = state.CurrentTape;
  // A snapshot's name is never the ScratchTape's, whose file may lie on a
  // disk of its own: drive C is the disk that the name reaches.
  if (state.disk.NamesOpenFile(tape.name, tape.file)) {
    tape.file.Seek(0, where);
    return tape.file;
  }
  // Replaced, removed or reached through another directory since it was
  // opened: the file that the name reaches now is the one loaded.
  tape.file.Close(where);
  OpenCurrentTapeFile(state, where);
  return tape.file;
}

std::int32_t LoadSnapshotFile(ServerState& state, std::int32_t& file_size) {
  DosFile& file = CurrentSnapshotFile(state);
  // The whole of it that is loaded comes in one read: a snapshot is small
  // enough for the buffer, and the bytes land at their offsets either way.
  file_size = file.Size();
  const std::int32_t count = std::min(file_size, kSnapshotLoadLimit);
  if (count > 0) file.Read(std::span(state.TransferBuffer).first(static_cast<std::size_t>(count)));
  return count;
}

std::int32_t LoadSnapshotFile(ServerState& state) {
  std::int32_t file_size = 0;
  return LoadSnapshotFile(state, file_size);
}

}  // namespace nibblewire
