// SPDX-License-Identifier: GPL-3.0-or-later
#include "snapshot/sna_reader.h"

#include <string>

#include "snapshot/snapshot_file.h"
#include "state/server_state.h"

namespace nibblewire {

ImageRefusal LoadSnaImage(ServerState& state) {
  std::int32_t file_size = 0;
  const std::int32_t count = LoadSnapshotFile(state, file_size);
  return BuildSnaImage(state.TransferBuffer, count, file_size);
}

void ReadSnaSnapshot(ServerState& state) {
  const ImageRefusal refusal = LoadSnaImage(state);
  DeliverSnapshot(state.port, state.TransferBuffer, LoadableUnless(refusal));
  state.note.blocks = refusal ? 2 : 5;
  if (refusal) state.note.outcome = "not loadable: " + std::string(RefusalText(*refusal));
}

}  // namespace nibblewire
