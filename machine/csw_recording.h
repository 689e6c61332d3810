// SPDX-License-Identifier: GPL-3.0-or-later
// The pulses of a CSW recording block (TZX 0x18) in Spectrum time. Its body,
// after the ID:
//
//   0  block length, 32 bits (the rest of the block)
//   4  pause after the block, ms, 16 bits
//   6  sample rate, Hz, 24 bits
//   9  compression: 1 RLE, 2 Z-RLE (the RLE bytes through zlib)
//  10  pulses stored, 32 bits
//  14  the data: RLE gives each pulse as a byte of its length in samples,
//      or a 0 byte and then the length in 32 bits
//
// Each pulse ends where the next begins (an edge between them). The pulses'
// T-states are rounded at each pulse's end from the samples counted since
// the block's start, so the rounding never adds up over a block.
// Pure byte work; Z-RLE is unpacked a slice at a time as the pulses are
// read, never whole.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace nibblewire::spectrum48 {

struct CswRecording {
  std::uint32_t pause_ms = 0;
  std::uint32_t sample_rate = 0;
  std::uint8_t compression = 0;
  std::uint32_t pulses = 0;  // as the block states them
  std::span<const std::uint8_t> data;
};

// The fields of a block whose body (after the ID) the file holds whole;
// nothing when the block is too short for them.
std::optional<CswRecording> ReadCswRecording(std::span<const std::uint8_t> body);

// Gives every pulse of the recording, in T-states, to pulse in order, and
// says why the recording cannot be played ("holds more pulses than the 3
// it states", "has damaged Z-RLE data", ...), or gives "" when every pulse
// went. pulse may throw to stop the walk, which leaves nothing behind. The
// walk gives no more pulses than the block states, and refuses a recording
// that would play for more than 20 minutes, the longest a tape may take to
// load.
std::string EachCswPulse(const CswRecording& recording, const std::function<void(std::uint32_t)>& pulse);

}  // namespace nibblewire::spectrum48
