// SPDX-License-Identifier: GPL-3.0-or-later
// L on a Z80 snapshot: the reader loads the file into the TransferBuffer,
// builds its MemoryImage with BuildZ80Image and hands the buffer to
// DeliverSnapshot.
#pragma once

#include "snapshot/snapshot_delivery.h"
#include "snapshot/z80_image.h"

namespace nibblewire {

struct ServerState;

// Loads the CurrentTape and builds its image; a file too long to be loaded
// whole is refused too. Sends nothing.
ImageRefusal LoadZ80Image(ServerState& state);

// L on a Z80 file: LoadZ80Image, then DeliverSnapshot. A file that is
// refused gets the loader only, and no byte of its image is sent.
void ReadZ80Snapshot(ServerState& state);

}  // namespace nibblewire
