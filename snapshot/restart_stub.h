// SPDX-License-Identifier: GPL-3.0-or-later
// The RestartStub: the Z80 program that turns the delivered tape blocks back
// into a running snapshot. The readers write it over the first bytes of the
// MemoryImage, at address 16384, so that it travels in the screen block; the
// BASIC loader calls it there. It loads the rest of RAM through the ROM's
// LD-BYTES, puts back the border and every register but R, and resumes the
// snapshot's program by RET (SNA) or JP (Z80).
#pragma once
#include <cstdint>

#include "snapshot/memory_image.h"

namespace nibblewire {

// How the stub ends: RET takes the program counter from the snapshot's own
// stack (SNA files keep it there); JP goes to the stored PC (Z80 files).
enum class ResumeKind : std::uint8_t { Return, Jump };

// The machine state a reader takes from a snapshot header. There is no R:
// the stub never sets it.
struct SnapshotRegisters {
  std::uint8_t A = 0;
  std::uint8_t F = 0;
  std::uint16_t BC = 0;
  std::uint16_t DE = 0;
  std::uint16_t HL = 0;
  std::uint8_t AltA = 0;
  std::uint8_t AltF = 0;
  std::uint16_t AltBC = 0;
  std::uint16_t AltDE = 0;
  std::uint16_t AltHL = 0;
  std::uint16_t IX = 0;
  std::uint16_t IY = 0;
  std::uint16_t SP = 0;
  std::uint16_t PC = 0;  // used only when Resume is Jump
  std::uint8_t I = 0;
  std::uint8_t InterruptMode = 0;  // as the snapshot gives it; 0, 1 or 2 when valid
  bool InterruptsEnabled = false;
  std::uint8_t Border = 0;  // the byte written to port 0xFE, whole
  ResumeKind Resume = ResumeKind::Return;

  bool operator==(const SnapshotRegisters&) const = default;
};

inline constexpr std::int32_t kReturnStubLength = 71;  // 16384..16454, ending in RET
inline constexpr std::int32_t kJumpStubLength = 73;    // 16384..16456, ending in JP nn

constexpr std::int32_t RestartStubLength(ResumeKind resume) {
  return resume == ResumeKind::Return ? kReturnStubLength : kJumpStubLength;
}

// Writes the stub's 71 or 73 bytes at TransferBuffer index 256 on, over the
// image's own bytes there; touches nothing else.
void BuildRestartStub(TransferSpan buffer, const SnapshotRegisters& registers);

}  // namespace nibblewire
