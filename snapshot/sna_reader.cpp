#include "snapshot/sna_reader.h"

#include "server/server_state.h"
#include "snapshot/snapshot_file.h"

namespace nibblewire {

ImageRefusal LoadSnaImage(ServerState& state) {
  const std::int32_t count = LoadSnapshotFile(state);
  return BuildSnaImage(state.TransferBuffer, count, state.CurrentTape.file.Size());
}

void ReadSnaSnapshot(ServerState& state) {
  const ImageRefusal refusal = LoadSnaImage(state);
  DeliverSnapshot(state.port, state.TransferBuffer, LoadableUnless(refusal));
}

}  // namespace nibblewire
