// SPDX-License-Identifier: GPL-3.0-or-later
// The MemoryImage of a Z80 snapshot of version 1, 2 or 3, built in memory:
// the file's memory data decoded in place into the image, the 16K pages put
// where their numbers say, and the RestartStub written from the header.
// Needs no file and no link.
//
//   version 1     30-byte header (PC at 6-7 not 0), then the 48K from 0x4000
//                 as one stream; compressed when bit 5 of byte 12 is set, and
//                 then followed by the end marker 00 ED ED 00
//   version 2, 3  30-byte header with 0 at 6-7, a 16-bit length L at 30, L
//                 bytes of additional header from 32 (PC at 32-33, hardware
//                 mode at 34), then page blocks:
//                   +0 length, low byte first (0xFFFF: 16384 bytes stored as
//                      they are; any other length: compressed data)
//                   +2 page number: 4 for 0x8000, 5 for 0xC000, 8 for 0x4000
//                   +3 data
//   compressed    ED ED nn bb stands for nn copies of bb; every other byte,
//                 a lone ED among them, stands for itself
//
// The decoding works in place and backward, with no buffer besides the
// TransferBuffer and the run marks: the image is built from 0xFFFF down
// while the data are read from their end down, so that each write lands
// above the data still to be read. A forward pass first parses the data as
// they were written, left to right, and marks where each run starts; the
// backward passes take a run only where a mark says one starts, so that no
// pattern of bytes can pass for one.
#pragma once
#include <array>
#include <cstdint>

#include "snapshot/memory_image.h"
#include "snapshot/restart_stub.h"
#include "snapshot/snapshot_refusal.h"

namespace nibblewire {

// The run marks: one bit per TransferBuffer index, set where a run ED ED nn
// bb starts.
class RunMarks {
 public:
  void Set(std::int32_t index) { words_[Word(index)] |= Bit(index); }
  bool Test(std::int32_t index) const { return (words_[Word(index)] & Bit(index)) != 0; }
  // The highest marked index from low to high, or low - 1 when none is.
  std::int32_t HighestIn(std::int32_t low, std::int32_t high) const;

 private:
  static std::size_t Word(std::int32_t index) { return static_cast<std::size_t>(index) / 64; }
  static std::uint64_t Bit(std::int32_t index) { return std::uint64_t{1} << (index % 64); }
  std::array<std::uint64_t, (kTransferBufferSize + 63) / 64> words_{};
};

// A stretch of file data in the TransferBuffer and the part of the image it
// decodes to: the whole image for version 1, one 16K page for each block of
// version 2 and 3.
struct Z80Stream {
  std::int32_t first = 0;  // index of the first data byte
  std::int32_t last = 0;   // index of the last; first - 1 when there are none
  bool compressed = true;
  std::int32_t image_first = kImageFirst;
  std::int32_t image_length = kImageLength;
};

// The forward pass over one stream: marks the start of every run, and tells
// whether the stream decodes to exactly its part of the image, backward in
// place: true only when no run is cut off by the end of the data and each
// literal and run lands at or above its own bytes, so that no write reaches
// data still to be read.
// Says why otherwise: a run cut off, data that would land below their own
// bytes, or data of another length than their part of the image.
ImageRefusal MarkZ80Runs(ConstTransferSpan buffer, const Z80Stream& stream, RunMarks& run_starts);

// The decoding state, carried from pass to pass by the caller.
struct Z80Decoding {
  std::int32_t write_index = kImageLast;  // the next image byte to write; only decreases
  std::int32_t read_index = 0;            // the highest data byte not yet read; only decreases
  std::int32_t read_first = 0;            // the lowest data byte a pass may read
};

// One backward pass: while the next byte to write lies at or above the stop
// address and data are left, writes the run whose mark starts three bytes
// below the read index, or else copies the literal there. A run is written
// whole, even where it reaches below the stop address; the next pass goes on
// from where it left the write index.
void DecodeZ80Backward(TransferSpan buffer, const RunMarks& run_starts, Z80Decoding& decoding,
                       std::uint16_t stop_address);

// The registers of the header at TransferBuffer index 0, Resume Jump: the PC
// from offsets 6-7 in a version 1 file, from 32-33 in a version 2 or 3 file
// (offsets 6 and 7 both 0). Reads indices 0 to 33 only.
SnapshotRegisters Z80HeaderRegisters(ConstTransferSpan buffer);

// Whether the header of a Z80 file loaded at index 0, count bytes of it, says
// it was made for another machine than the 48K: version 2 or 3 with a
// hardware mode of 2 or more. Reads indices 6, 7 and 34 only.
bool IsZ80ForAnotherMachine(ConstTransferSpan buffer, std::int32_t count);

// Builds the MemoryImage with its stub from a Z80 file loaded at index 0,
// count bytes of it, or says why the image may not go out: a file too short
// for its header, one for another machine (hardware mode 2 or more), one
// whose blocks are not exactly pages 4, 5 and 8 or run past its end or are
// followed by more bytes, and one whose data do not decode in place to
// exactly the 48K. Writes indices 256 to 49407 only, and nothing when it
// refuses; reads no byte at or above the count.
ImageRefusal BuildZ80Image(TransferSpan buffer, std::int32_t count);

}  // namespace nibblewire
