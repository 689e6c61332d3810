// SPDX-License-Identifier: GPL-3.0-or-later
// Why a snapshot file gives no image that may go out. The image builders
// return one of these, or nothing when the image is whole; the delivery turns
// any of them into the loader marked bad, and a report of the request or a
// test can name it.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace nibblewire {

enum class SnapshotRefusal : std::uint8_t {
  TooShort,             // the file ends inside its header or before the 48K it must hold
  TooLong,              // more than the 49,990 bytes that are loaded: its end would be lost
  AnotherMachine,       // a 128K SNA size, or a Z80 hardware mode of 2 or more
  BadPageTable,         // Z80 blocks that are not exactly one each of pages 4, 5 and 8
  BlockCutOff,          // a Z80 page block whose header or data run past the end of the file
  BytesAfterLastBlock,  // data after the third Z80 page block
  RunCutOff,            // ED ED at the end of a stream without its count and value
  NotInPlace,           // a literal or run would land below its own bytes, over data still to be read
  WrongDecodedLength,   // the data decode to more or fewer bytes than their part of the image
  StackUnderStub,       // an SNA stack pointer below 0x4060: the PC would come from the stub or its stack
  StackAtTop,           // an SNA stack pointer of 0xFFFF: the PC's high byte would come from the ROM
  CounterInStub,        // a machine state's PC inside the stub or its stack, which overwrite its code there
  StackInStub,          // a machine state's stack inside the stub or its stack, which overwrite it
  CounterInForeignRom,  // a machine state's PC in a ROM the Spectrum does not have
};

// The outcome of building an image: nothing when it may go out.
using ImageRefusal = std::optional<SnapshotRefusal>;

// A few words a person reads: "too short", "bytes after the last block".
std::string_view RefusalText(SnapshotRefusal refusal);

}  // namespace nibblewire
