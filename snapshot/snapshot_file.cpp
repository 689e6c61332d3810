#include "snapshot/snapshot_file.h"

#include <algorithm>
#include <span>

#include "state/server_state.h"

namespace nibblewire {

std::int32_t LoadSnapshotFile(ServerState& state) {
  TapeState& tape = state.CurrentTape;
  tape.file.Close();
  OpenCurrentTapeFile(state);
  // The whole of it that is loaded comes in one read: a snapshot is small
  // enough for the buffer, and the bytes land at their offsets either way.
  const std::int32_t count = std::min(tape.file.Size(), kSnapshotLoadLimit);
  if (count > 0) tape.file.Read(std::span(state.TransferBuffer).first(static_cast<std::size_t>(count)));
  return count;
}

}  // namespace nibblewire
