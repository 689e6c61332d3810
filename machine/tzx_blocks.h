// SPDX-License-Identifier: GPL-3.0-or-later
// The block list of a TZX image, read just far enough to tell which blocks
// it holds and whether the file ends inside one: what decides if a tape can
// be served block by block or needs a simulated load. Pure byte work.
#pragma once
#include <cstdint>
#include <span>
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

inline constexpr std::size_t kTzxHeaderSize = 10;  // the signature and the format's version

// The count-byte little-endian number at bytes[at], as TZX fields are stored.
std::uint32_t TzxNumber(std::span<const std::uint8_t> bytes, std::size_t at, int count);

bool HasTzxSignature(std::span<const std::uint8_t> image);
TzxBlocks ReadTzxBlocks(std::span<const std::uint8_t> image);

}  // namespace nibblewire::spectrum48
