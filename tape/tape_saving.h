// SPDX-License-Identifier: GPL-3.0-or-later
// The S request: one block from the Spectrum (its data length D, then the
// flag, the D data bytes and the checksum) appended to the CurrentTape as one
// TapeBlock, or as a standard-speed block of a .TZX image, or to the
// ScratchTape when the current name is not a tape image's. Nothing is sent
// back. Writes through dos/; talks only through link/.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "tape/image_chain.h"

namespace nibblewire {

struct ServerState;

// The largest D whose length field D + 2 fits 16 bits.
inline constexpr std::int32_t kMaxSavedDataLength = 65533;

// Takes D and the D + 2 bytes of the block and appends the length field and
// those bytes (in a .TZX: the block's ID, a pause of 1000 ms and the length,
// after the file header when the image is empty), leaving the read head at
// the end of the file so that the next load starts again at the first block.
// The image is locked against other servers' saves and erases meanwhile,
// and a dangling tail (a save cut short by SIGKILL) is cut back first. A
// whole save is on the disk before S returns. A save that ends early (a
// failed write, the link gone and the server stopped) leaves the image
// exactly as it was, and so does a block whose checksum fails (flag, data
// and checksum do not XOR to 0), with one line on stderr. A block too long
// for its length field (D of 65534 or 65535) is taken from the link all the
// same, so that the link stays in step, and stored nowhere, with one line on
// stderr: it would make every later load of the tape read a wrong length. A
// current image removed from the disk ends the save with 2 before anything
// is taken.
void SaveTapeBlock(ServerState& state);

// Takes count + 1 bytes and appends them to the CurrentTape, which is
// positioned at its end, after head (the block's length field, or what a
// .TZX puts before a block): the bytes up to the first multiple of 128 in the
// file's length, then whole records (at most 390) gathered in the
// TransferBuffer and written in one write through a second handle, then the
// rest, each part written in one write (the rest 390 records' worth at a
// time). A block with no whole records to gather goes in one write, head
// and all, once its last byte is in. The bytes on the link are the same
// either way. Leaves the CurrentTape open at its end (after a bulk run on a
// handle opened anew). Gives the XOR of the bytes taken: 0 for a block whose
// checksum holds.
std::uint8_t ReceiveTapeBytes(ServerState& state, std::int32_t count, std::span<const std::uint8_t> head = {});

}  // namespace nibblewire
