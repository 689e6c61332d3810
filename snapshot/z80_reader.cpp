// SPDX-License-Identifier: GPL-3.0-or-later
#include "snapshot/z80_reader.h"

#include <string>

#include "snapshot/snapshot_file.h"
#include "state/server_state.h"

namespace nibblewire {

ImageRefusal LoadZ80Image(ServerState& state) {
  std::int32_t file_size = 0;
  const std::int32_t count = LoadSnapshotFile(state, file_size);
  if (count != file_size) {
    // A 128K snapshot is longer than the load too; its header says why.
    if (IsZ80ForAnotherMachine(state.TransferBuffer, count)) return SnapshotRefusal::AnotherMachine;
    return SnapshotRefusal::TooLong;  // more than a 48K snapshot holds
  }
  return BuildZ80Image(state.TransferBuffer, count);
}

void ReadZ80Snapshot(ServerState& state) {
  const ImageRefusal refusal = LoadZ80Image(state);
  DeliverSnapshot(state.port, state.TransferBuffer, LoadableUnless(refusal));
  state.note.blocks = refusal ? 2 : 5;
  if (refusal) state.note.outcome = "not loadable: " + std::string(RefusalText(*refusal));
}

}  // namespace nibblewire
