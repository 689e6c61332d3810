// SPDX-License-Identifier: GPL-3.0-or-later
// L on a .TZX image whose program may read the tape with a loader of its own
// (turbo blocks, odd pilots, direct recordings): the ROM's loader on the
// Spectrum could not read such blocks, so the tape is run on the emulated
// 48K at the first L, and what its program does there decides the path:
//
//   reads every block through the ROM's LD-BYTES   block by block, as today
//   reads the tape with code of its own            the loaded state goes out
//                                                  as a snapshot (five blocks)
//   never finishes, needs 128K, ends inside a      the snapshot path's loader
//   block, cannot be taken ...                     marked bad: the Spectrum
//                                                  reports a tape loading error
//   holds a block the machine cannot play at all   block by block, as before
//
// A .TZX of ROM-timed blocks alone is never run. What was found is kept for
// the current image (TapeFinding) while its file stays the same. The image
// is only read.
#pragma once
#include <cstdint>

namespace nibblewire {

struct ServerState;

// The largest image that is read whole and run; a longer one goes block by block.
inline constexpr std::int32_t kLargestSimulatedImage = 16 * 1024 * 1024;

// Answers the L when the image takes the snapshot path (its loaded state, or
// the loader marked bad) and returns true; returns false, having sent
// nothing, when it goes block by block, which LoadTzxBlock then serves.
bool LoadOwnLoaderTape(ServerState& state);

}  // namespace nibblewire
