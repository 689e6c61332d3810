// SPDX-License-Identifier: GPL-3.0-or-later
// The block list of a TZX image, read just far enough to tell which blocks
// it holds and whether the file ends inside one: what decides if a tape can
// be served block by block or needs a simulated load. Pure byte work.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nibblewire::spectrum48 {

// The ROM's own timings, in T-states: what a standard-speed block (0x10) is
// played at, and what a turbo block (0x11) must keep to be the same signal.
inline constexpr int kRomPilotPulse = 2168;
inline constexpr int kRomSync1Pulse = 667;
inline constexpr int kRomSync2Pulse = 735;
inline constexpr int kRomZeroPulse = 855;
inline constexpr int kRomOnePulse = 1710;
inline constexpr int kRomHeaderPilotPulses = 8063;  // flag below 128
inline constexpr int kRomDataPilotPulses = 3223;    // flag 128 and above

struct TzxBlock {
  std::uint8_t id = 0;
  std::size_t offset = 0;  // of its ID byte
  std::size_t length = 0;  // its ID included
  bool rom_timed = false;  // a data block the ROM's LD-BYTES reads as saved (0x10, or 0x11 at its timings)
  bool signal = false;     // plays a signal of its own (0x10-0x15, 0x18, 0x19)
};

struct TzxBlocks {
  bool tzx = false;              // the file starts with the TZX signature
  bool cut_short = false;        // the file ends inside a block
  std::vector<TzxBlock> blocks;  // those that lie wholly within the file
};

bool HasTzxSignature(std::span<const std::uint8_t> image);
TzxBlocks ReadTzxBlocks(std::span<const std::uint8_t> image);

// A TZX as libspectrum can play it, block for block, so that jumps and loops
// land where they did: blocks it does not know and that carry no signal
// become empty texts, as the format asks a player to skip them, and so do
// tones and pulse sequences of no pulses, which it mishandles; a data block
// whose last byte holds no bits loses that byte. Blocks it cannot play
// whose meaning would be lost (a CSW recording, a call sequence) refuse the
// tape, saying which.
struct PlayableTzx {
  std::vector<std::uint8_t> image;
  std::string refusal;  // empty when image is playable
};
// A block that the file cuts short is left out.
PlayableTzx ForPlaying(std::span<const std::uint8_t> image);

}  // namespace nibblewire::spectrum48
