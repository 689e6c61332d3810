#include "snapshot/sna_reader.h"

#include <string>

#include "snapshot/snapshot_file.h"
#include "state/server_state.h"

namespace nibblewire {

ImageRefusal LoadSnaImage(ServerState& state) {
  const std::int32_t count = LoadSnapshotFile(state);
  return BuildSnaImage(state.TransferBuffer, count, state.CurrentTape.file.Size());
}

void ReadSnaSnapshot(ServerState& state) {
  const ImageRefusal refusal = LoadSnaImage(state);
  DeliverSnapshot(state.port, state.TransferBuffer, LoadableUnless(refusal));
  state.note.blocks = refusal ? 2 : 5;
  if (refusal) state.note.outcome = "not loadable: " + std::string(RefusalText(*refusal));
}

}  // namespace nibblewire
