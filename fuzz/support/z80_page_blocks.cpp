// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/support/z80_page_blocks.h"

#include <algorithm>

namespace nibblewire::fuzz {

std::size_t Z80DecodedLength(std::span<const std::uint8_t> data) {
  std::size_t decoded = 0;
  for (std::size_t i = 0; i < data.size();) {
    // A run needs all four bytes, ED ED count value: ED ED 05 00 adds 5, while ED ED 05 at the end
    // of the data counts as 3 single bytes.
    if (i + 3 < data.size() && data[i] == 0xED && data[i + 1] == 0xED) {
      decoded += data[i + 2];
      i += 4;
    } else {
      ++decoded;
      ++i;
    }
  }
  return decoded;
}

Z80PageWalk WalkZ80Pages(std::span<const std::uint8_t> file) {
  Z80PageWalk walk;
  if (file.size() < 32 || file[6] != 0 || file[7] != 0) return walk;  // version 1: one stream
  std::size_t at = 32 + (file[30] | std::size_t{file[31]} << 8);
  while (at + 3 <= file.size()) {
    const std::size_t length = file[at] | std::size_t{file[at + 1]} << 8;
    at += 3;
    if (length == 0xFFFF) {
      // This may pass the end of the file, which ends the walk but is no cut-off header.
      at += 0x4000;
      continue;
    }
    const std::size_t end = std::min(at + length, file.size());
    walk.decoded.push_back(Z80DecodedLength(file.subspan(at, end - at)));
    at = end;
  }
  // Anything left here is shorter than the 3 bytes of a block header.
  walk.header_cut_off = at < file.size();
  return walk;
}

}  // namespace nibblewire::fuzz
