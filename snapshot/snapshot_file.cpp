// SPDX-License-Identifier: GPL-3.0-or-later
#include "snapshot/snapshot_file.h"

#include <algorithm>
#include <span>

#include "state/server_state.h"

namespace nibblewire {

std::int32_t LoadSnapshotFile(ServerState& state, std::int32_t& file_size) {
  TapeState& tape = state.CurrentTape;
  tape.file.Close();
  OpenCurrentTapeFile(state);
  // The whole of it that is loaded comes in one read: a snapshot is small
  // enough for the buffer, and the bytes land at their offsets either way.
  file_size = tape.file.Size();
  const std::int32_t count = std::min(file_size, kSnapshotLoadLimit);
  if (count > 0) tape.file.Read(std::span(state.TransferBuffer).first(static_cast<std::size_t>(count)));
  return count;
}

std::int32_t LoadSnapshotFile(ServerState& state) {
  std::int32_t file_size = 0;
  return LoadSnapshotFile(state, file_size);
}

}  // namespace nibblewire
