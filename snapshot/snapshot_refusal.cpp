// SPDX-License-Identifier: GPL-3.0-or-later
#include "snapshot/snapshot_refusal.h"

namespace nibblewire {

// Maps each refusal to a short phrase that reads on after a prefix, as when ReadZ80Snapshot
// appends it to "not loadable: "; the views point at string literals, so they stay valid after the
// call.
std::string_view RefusalText(SnapshotRefusal refusal) {
  switch (refusal) {
    case SnapshotRefusal::TooShort: return "too short";
    case SnapshotRefusal::TooLong: return "longer than the 49,990 bytes that are loaded";
    case SnapshotRefusal::AnotherMachine: return "made for another machine";
    // A repeated page counts too: blocks 4, 4, 5 are refused at the second 4.
    case SnapshotRefusal::BadPageTable: return "not one block each of pages 4, 5 and 8";
    case SnapshotRefusal::BlockCutOff: return "a page block cut off by the end of the file";
    case SnapshotRefusal::BytesAfterLastBlock: return "bytes after the last block";
    case SnapshotRefusal::RunCutOff: return "a run cut off by the end of its data";
    case SnapshotRefusal::NotInPlace: return "data that do not decode in place";
    // MarkZ80Runs checks per stream, so one paged block decoding to 16,383 bytes instead of 16,384
    // is enough.
    case SnapshotRefusal::WrongDecodedLength: return "data that do not decode to exactly 48K";
    case SnapshotRefusal::StackUnderStub: return "a stack pointer below 0x4060, inside the restart stub or its stack";
    case SnapshotRefusal::StackAtTop: return "a stack pointer of 0xFFFF";
    case SnapshotRefusal::CounterInStub:
      return "a program counter inside the restart stub or its stack";
    case SnapshotRefusal::StackInStub:
      return "a stack inside the restart stub or its stack";
    case SnapshotRefusal::CounterInForeignRom:
      return "a program counter in the emulated 48K's ROM, which the Spectrum does not have";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "refused";
}

}  // namespace nibblewire
