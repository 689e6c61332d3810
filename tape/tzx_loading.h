// SPDX-License-Identifier: GPL-3.0-or-later
// The L request on a .TZX image: the next block that carries ROM-format data
// (standard speed 0x10, turbo speed 0x11, pure data 0x14) goes to the
// Spectrum as a .TAP block does: its first byte as the flag, then the bytes
// the Spectrum asks for and one more; but past the block's end comes filler,
// where a .TAP runs on into the blocks after it.
// Every other block is stepped over by its length; after the last data block
// the tape loops back to the first.
//
// The image is read a window at a time from the CurrentTape's read head, so
// memory stays bounded however long the file or however many its blocks.
// The head is an offset between blocks: 0 (or the end of the file, after a
// save) means "before the first block". The readable part of the tape ends
// at the first block whose extent runs past the end of the file; a data
// block whose data alone runs past it is served up to the end, then filler.
#pragma once

namespace nibblewire {

struct ServerState;

// Sends the flag of the next data block from the read head on (233 and
// filler when the tape holds none) and D + 1 bytes after it, and moves the
// head past that block. A non-empty file that does not start with the TZX
// signature ends the program with a short read (100), as a .TAP whose head
// cannot read a block does.
void LoadTzxBlock(ServerState& state);

}  // namespace nibblewire
