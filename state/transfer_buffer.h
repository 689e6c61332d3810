// SPDX-License-Identifier: GPL-3.0-or-later
// The TransferBuffer: one 50,000-byte buffer the requests share, for the
// bulk transfers of tape blocks and for a snapshot read from its file and
// turned into the blocks the Spectrum loads (snapshot/memory_image.h lays the
// 48K out in it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace nibblewire {

inline constexpr std::size_t kTransferBufferSize = 50000;

using TransferSpan = std::span<std::uint8_t, kTransferBufferSize>;
using ConstTransferSpan = std::span<const std::uint8_t, kTransferBufferSize>;

// The 16-bit value at an index, stored low byte first as in snapshot headers.
inline std::uint16_t BufferWord(ConstTransferSpan buffer, std::size_t index) {
  return static_cast<std::uint16_t>(buffer[index] | buffer[index + 1] << 8);
}

}  // namespace nibblewire
