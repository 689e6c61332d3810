// SPDX-License-Identifier: GPL-3.0-or-later
// L on an SNA snapshot: the reader loads the file into the TransferBuffer,
// builds its MemoryImage with BuildSnaImage and hands the buffer to
// DeliverSnapshot.
#pragma once

#include "snapshot/sna_image.h"
#include "snapshot/snapshot_delivery.h"

namespace nibblewire {

struct ServerState;

// Loads the CurrentTape and builds its image. Sends nothing.
ImageRefusal LoadSnaImage(ServerState& state);

// L on an SNA file: LoadSnaImage, then DeliverSnapshot. A file that is
// refused gets the loader only, and no byte of its image is sent.
void ReadSnaSnapshot(ServerState& state);

}  // namespace nibblewire
