// SPDX-License-Identifier: GPL-3.0-or-later
// The L request on a tape image: the block under the CurrentTape's read head
// goes to the Spectrum as its tape loader takes it (the flag, then as many
// bytes as it asks for and one more for the checksum), and the head moves to
// the next block, back to the first after the last, so the tape plays in a
// loop. Reads the CurrentTape through dos/; talks only through link/.
//
// A .TAP image holds nothing but TapeBlocks, one after another from offset 0:
//
//   offset  0      1      2      3 .. N      N + 1
//           N low  N high flag   data        XOR checksum
//
// N counts the bytes after the length field. The server sends what is stored
// and checks neither flag nor checksum.
#pragma once
#include <cstdint>

namespace nibblewire {

struct ServerState;

// The flag an empty image sends in place of a block's.
inline constexpr std::uint8_t kEmptyTapeFlag = 233;

// Sends the flag of the block under the read head (233 for an empty image),
// takes the length D the Spectrum wants and sends D + 1 bytes after the flag.
// The next block's position is fixed before anything is sent, so the head
// moves exactly one block however many bytes go out. A block whose run is
// shorter than 128 bytes (a header block, say) costs one read of the file
// and no other call: that read also tells where the file ends.
void LoadTapeBlock(ServerState& state);

// Sends count bytes from the CurrentTape's position on up to the offset end
// (a .TAP image runs on past the block into the following blocks up to the
// file's end; a .TZX block stops at its own end), then filler: byte i of the
// single-byte run (from 1) is i mod 256. A run of 128 bytes or more begins
// with one bulk read through a second handle: the whole 128-byte records from
// the one under the head, at most 390 (what the TransferBuffer holds); the
// rest of the file's bytes follow through the image's own file, in reads of
// up to 390 records' worth. Leaves the file after the last byte read from it.
void SendTapeBytes(ServerState& state, std::int32_t count, std::int32_t end);

}  // namespace nibblewire
