// SPDX-License-Identifier: GPL-3.0-or-later
// The MemoryImage of an SNA snapshot, built in memory: a 27-byte register
// header and then the 48K of RAM from address 16384, moved up into the image
// with the RestartStub written from the header. Needs no file and no link.
//
//   offset  0 I       1 HL'   3 DE'   5 BC'   7 F'   8 A'
//           9 HL     11 DE   13 BC   15 IY   17 IX
//          19 IFF2 in bit 2  20 R    21 F    22 A    23 SP
//          25 interrupt mode 26 border           27.. RAM 0x4000..0xFFFF
#pragma once
#include <cstdint>
#include <span>

#include "snapshot/memory_image.h"
#include "snapshot/restart_stub.h"
#include "snapshot/snapshot_refusal.h"

namespace nibblewire {

inline constexpr std::int32_t kSnaHeaderLength = 27;
inline constexpr std::int32_t kSnaFileSize = kSnaHeaderLength + kImageLength;  // 49179
// The two sizes of 128K SNA files, whose program counter is in the file
// rather than on the stack.
inline constexpr std::int32_t kSna128FileSize = 131103;
inline constexpr std::int32_t kSna128LongFileSize = 147487;

// The lowest stack pointer from which the stub's RET takes a program counter
// that the delivery kept. The stub runs from 0x4000 to 0x4046 and sets its
// own stack at 0x4060, which the ROM's LD-BYTES, its edge routines and an
// interrupt taken as LD-BYTES returns fill downward from 0x405F: every byte
// below 0x4060 may hold the stub's own data when the RET comes. From 0x4060
// up the screen block is the snapshot's, so a stored SP of 0x4060 resumes
// with SP 0x4062, above everything the stub touched.
inline constexpr std::uint16_t kLowestSnaStack = 0x4060;

// The registers of the header at TransferBuffer indices 0 to 26, Resume
// Return: the program counter lies on the snapshot's stack.
SnapshotRegisters SnaRegisters(ConstTransferSpan buffer);

// Where an SNA file is read so that its RAM lands in the MemoryImage at
// once: from index 229, the header just below the image at 229 to 255,
// with room for one byte more than a 48K file, which tells a longer one.
std::span<std::uint8_t> SnaFilePlace(TransferSpan buffer);

// Builds the MemoryImage with its stub from an SNA file read into its
// SnaFilePlace, count bytes of it (at most 49179 are used), of file_size
// bytes in all: the header is copied down to indices 0 to 26 and the RAM
// stays where it landed. Refuses as BuildSnaImage does; writes indices 0 to
// 26 and the stub's bytes only.
ImageRefusal BuildPlacedSnaImage(TransferSpan buffer, std::int32_t count, std::int32_t file_size);

// Builds the MemoryImage with its stub from an SNA file loaded at index 0,
// count bytes of it, of file_size bytes in all (a longer file gives its
// first 49179). Writes indices 256 to 49407 only, and nothing when it
// refuses; reads no byte at or above the count.
ImageRefusal BuildSnaImage(TransferSpan buffer, std::int32_t count, std::int32_t file_size);

}  // namespace nibblewire
