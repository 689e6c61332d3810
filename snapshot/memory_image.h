// SPDX-License-Identifier: GPL-3.0-or-later
// The MemoryImage: the Spectrum's 48K of RAM as the snapshot readers build it
// in the TransferBuffer, address A at index A - 16128. The buffer's first 256
// bytes stay free for the header of the snapshot file that was loaded there.
//
//   index    0 ..... 255 | 256 ...... 7167 | 7168 ....... 49407 | 49408 .. 49999
//            file header | screen          | rest of RAM        | unused
//                        | 0x4000..0x5AFF  | 0x5B00..0xFFFF     |
#pragma once
#include <cstdint>

#include "state/transfer_buffer.h"

namespace nibblewire {

inline constexpr std::int32_t kImageOffset = 16128;  // TransferBuffer index of address 0
constexpr std::int32_t ImageIndex(std::int32_t address) { return address - kImageOffset; }

inline constexpr std::int32_t kImageFirst = ImageIndex(0x4000);
inline constexpr std::int32_t kImageLast = ImageIndex(0xFFFF);
inline constexpr std::int32_t kImageLength = 49152;
inline constexpr std::int32_t kPageLength = 16384;  // one 16K page of RAM
// The screen block and the block that the RestartStub loads.
inline constexpr std::int32_t kScreenFirst = kImageFirst;
inline constexpr std::int32_t kScreenLength = 6912;
inline constexpr std::int32_t kRestFirst = ImageIndex(0x5B00);
inline constexpr std::int32_t kRestLength = 42240;

static_assert(kImageFirst == 256 && kImageLast == 49407);
static_assert(kImageLast - kImageFirst + 1 == kImageLength);
static_assert(kScreenFirst + kScreenLength == kRestFirst && kRestFirst == 7168);
static_assert(kRestFirst + kRestLength == kImageLast + 1);
static_assert(kImageLast < static_cast<std::int32_t>(kTransferBufferSize));

}  // namespace nibblewire
