// SPDX-License-Identifier: GPL-3.0-or-later
#include "snapshot/sna_reader.h"

#include <algorithm>
#include <string>

#include "snapshot/snapshot_file.h"
#include "state/server_state.h"

namespace nibblewire {

ImageRefusal LoadSnaImage(ServerState& state) {
  DosFile& file = CurrentSnapshotFile(state);
  // One read puts the RAM where the image wants it; what the read finds
  // tells the file's size unless the file is longer than a 48K snapshot.
  const auto count = static_cast<std::int32_t>(file.ReadUpTo(SnaFilePlace(state.TransferBuffer)));
  const std::int32_t file_size = count > kSnaFileSize ? file.Size() : count;
  // Where a load of the whole file leaves it.
  file.Seek(std::min(file_size, kSnapshotLoadLimit), CallStep("to the count"));
  return BuildPlacedSnaImage(state.TransferBuffer, std::min(count, kSnaFileSize), file_size);
}

void ReadSnaSnapshot(ServerState& state) {
  const ImageRefusal refusal = LoadSnaImage(state);
  DeliverSnapshot(state.port, state.TransferBuffer, LoadableUnless(refusal));
  state.note.blocks = refusal ? 2 : 5;
  if (refusal) state.note.outcome = "not loadable: " + std::string(RefusalText(*refusal));
}

}  // namespace nibblewire
