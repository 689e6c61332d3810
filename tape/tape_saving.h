// The S request: one block from the Spectrum (its data length D, then the
// flag, the D data bytes and the checksum) appended to the CurrentTape as one
// TapeBlock, or to the ScratchTape when the current name is not a tape
// image's. Nothing is sent back. Writes through platform/; talks only
// through link/.
#pragma once
#include <cstdint>

namespace nibblewire {

struct ServerState;

// The largest D whose length field D + 2 fits 16 bits.
inline constexpr std::int32_t kMaxSavedDataLength = 65533;

// Takes D and the D + 2 bytes of the block and appends the length field and
// those bytes, leaving the read head at the end of the file so that the next
// load starts again at the first block. A block too long for its length
// field (D of 65534 or 65535) is taken from the link all the same, so that
// the link stays in step, and stored nowhere: it would make every later load
// of the tape read a wrong length.
void SaveTapeBlock(ServerState& state);

// Takes count + 1 bytes and appends them to the CurrentTape, which is
// positioned at its end: singly until the file's length is a multiple of 128,
// then whole records (at most 390) gathered in the TransferBuffer and written
// in one write through a second handle, then the rest singly. Leaves the
// CurrentTape open at its end (after a bulk run on a handle opened anew).
void ReceiveTapeBytes(ServerState& state, std::int32_t count);

}  // namespace nibblewire
