// SPDX-License-Identifier: GPL-3.0-or-later
// The page blocks of a Z80 snapshot of version 2 or 3 as the oracle walks
// them, on the file's bytes alone, apart from the reader under test: after
// the 30-byte header, a 16-bit length L at 30-31 (low byte first) and L bytes
// of additional header, then blocks of
//   +0 length, low byte first (0xFFFF: 16384 bytes stored as they are)
//   +2 page number
//   +3 data
// as many as the file holds, the last one cut off at the end of the file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nibblewire::fuzz {

// What compressed Z80 data decode to, read forward as the format is written.
std::size_t Z80DecodedLength(std::span<const std::uint8_t> data);

struct Z80PageWalk {
  std::vector<std::size_t> decoded;  // what each compressed block decodes to, in file order
  bool header_cut_off = false;       // the file ends one or two bytes into a block header
};

// The walk over a file's page blocks; stored blocks are stepped over. Finds
// nothing in a version 1 file or one shorter than 32 bytes.
Z80PageWalk WalkZ80Pages(std::span<const std::uint8_t> file);

}  // namespace nibblewire::fuzz
