// SPDX-License-Identifier: GPL-3.0-or-later
// A TZX rewritten into blocks that libspectrum 1.5 plays as the format
// means them, from our own walk of the file (tzx_blocks.h):
//
//   call sequence (0x26)   played out: an empty text, then a copy of each
//                          sequence it calls, from the called block up to
//                          its return (0x27), in the order of the calls
//   CSW recording (0x18)   pulse sequences (0x13) of its pulses in T-states
//                          (csw_recording.h), a pulse longer than 16 bits
//                          split by pulses of no length; then its pause as
//                          a pause block (0x20)
//   jump (0x23)            aimed again at the block it aimed at, which may
//                          now lie elsewhere; one in a called sequence at
//                          that sequence's copy
//   no signal, or unknown  an empty text, as the format asks a player to
//                          skip what it does not know: blocks libspectrum
//                          refuses (returns, retired and undefined IDs),
//                          tones and pulse sequences of no pulses, which
//                          it mishandles, and select blocks, whose choices
//                          no player follows
//   data (0x11, 0x14)      one whose last byte holds no bits loses that byte
//
// Every other block is copied as it stands, loops (0x24, 0x25) too: their
// blocks stay between them. A block that the file cuts short is left out.
//
// Memory: the played image is at most 16 MiB longer than the file (a CSW
// pulse takes two bytes in it), and libspectrum holds about as much again
// once it reads it, four bytes a pulse.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nibblewire::spectrum48 {

inline constexpr std::size_t kMostPlayedGrowth = std::size_t{16} << 20;

struct PlayableTzx {
  std::vector<std::uint8_t> image;
  // Why the tape cannot be played so, empty when image is playable:
  // "the call sequence in block 3 calls block 9, which is not on the tape", ...
  std::string refusal;
};
PlayableTzx ForPlaying(std::span<const std::uint8_t> image);

}  // namespace nibblewire::spectrum48
