// SPDX-License-Identifier: GPL-3.0-or-later
// The RestartStub byte for byte: every operand in its place, the SNA and Z80
// endings, the interrupt-mode byte for valid and invalid modes, EI or DI, and
// no byte written outside the stub.
#include "snapshot/restart_stub.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace nibblewire {
namespace {

// A register set with a distinct byte in every field, so that a field in the
// wrong place shows.
SnapshotRegisters DistinctRegisters() {
  SnapshotRegisters r;
  r.A = 0x01;
  r.F = 0x02;
  r.BC = 0x0403;
  r.DE = 0x0605;
  r.HL = 0x0807;
  r.AltA = 0x09;
  r.AltF = 0x0A;
  r.AltBC = 0x0C0B;
  r.AltDE = 0x0E0D;
  r.AltHL = 0x100F;
  r.IX = 0x1211;
  r.IY = 0x1413;
  r.SP = 0x1615;
  r.PC = 0x1817;
  r.I = 0x19;
  r.InterruptMode = 1;
  r.InterruptsEnabled = true;
  r.Border = 0x1A;
  r.Resume = ResumeKind::Jump;
  return r;
}

// What a Z80 snapshot with DistinctRegisters gives, from address 16384.
const std::vector<std::uint8_t> kDistinctJumpStub = {
    0xF3,                    // 0  DI
    0x31, 0x60, 0x40,        // 1  LD SP,$4060
    0x3E, 0xFF,              // 4  LD A,$FF
    0xDD, 0x21, 0x00, 0x5B,  // 6  LD IX,$5B00
    0x11, 0x00, 0xA5,        // 10 LD DE,$A500
    0x37,                    // 13 SCF
    0xCD, 0x56, 0x05,        // 14 CALL $0556
    0xF3,                    // 17 DI
    0x3E, 0x1A,              // 18 LD A,border
    0xD3, 0xFE,              // 20 OUT ($FE),A
    0x21, 0x0A, 0x09,        // 22 LD HL,nn   F' low, A' high
    0xE5,                    // 25 PUSH HL
    0xF1,                    // 26 POP AF
    0x08,                    // 27 EX AF,AF'
    0x21, 0x0F, 0x10,        // 28 LD HL,HL'
    0x11, 0x0D, 0x0E,        // 31 LD DE,DE'
    0x01, 0x0B, 0x0C,        // 34 LD BC,BC'
    0xD9,                    // 37 EXX
    0x21, 0x02, 0x01,        // 38 LD HL,nn   F low, A high
    0xE5,                    // 41 PUSH HL
    0x21, 0x07, 0x08,        // 42 LD HL,hl
    0x11, 0x05, 0x06,        // 45 LD DE,de
    0x01, 0x03, 0x04,        // 48 LD BC,bc
    0xDD, 0x21, 0x11, 0x12,  // 51 LD IX,ix
    0xFD, 0x21, 0x13, 0x14,  // 55 LD IY,iy
    0x3E, 0x19,              // 59 LD A,i
    0xED, 0x47,              // 61 LD I,A
    0xF1,                    // 63 POP AF
    0x31, 0x15, 0x16,        // 64 LD SP,sp
    0xED, 0x56,              // 67 IM 1
    0xFB,                    // 69 EI
    0xC3, 0x17, 0x18,        // 70 JP pc
};

constexpr std::uint8_t kUntouched = 0xAA;

std::vector<std::uint8_t> Built(const SnapshotRegisters& registers, std::array<std::uint8_t, kTransferBufferSize>& buffer) {
  buffer.fill(kUntouched);
  BuildRestartStub(buffer, registers);
  return {buffer.begin() + 256, buffer.begin() + 256 + 73};
}

bool OnlyStubWritten(const std::array<std::uint8_t, kTransferBufferSize>& buffer, std::size_t stub_length) {
  const auto untouched = [](std::uint8_t b) { return b == kUntouched; };
  return std::all_of(buffer.begin(), buffer.begin() + 256, untouched) &&
         std::all_of(buffer.begin() + 256 + static_cast<std::ptrdiff_t>(stub_length), buffer.end(), untouched);
}

TEST(BuildRestartStub, Z80StubHoldsEveryRegisterIn73Bytes) {
  std::array<std::uint8_t, kTransferBufferSize> buffer;
  EXPECT_THAT(Built(DistinctRegisters(), buffer), ::testing::ElementsAreArray(kDistinctJumpStub));
  EXPECT_TRUE(OnlyStubWritten(buffer, 73));
}

TEST(BuildRestartStub, SnaStubEndsInRetAfter71Bytes) {
  SnapshotRegisters registers = DistinctRegisters();
  registers.Resume = ResumeKind::Return;
  registers.PC = 0xBEEF;  // not used by a stub that returns
  std::array<std::uint8_t, kTransferBufferSize> buffer;
  const std::vector<std::uint8_t> stub = Built(registers, buffer);
  EXPECT_TRUE(std::equal(stub.begin(), stub.begin() + 70, kDistinctJumpStub.begin()));
  EXPECT_EQ(stub[70], 0xC9);  // RET
  EXPECT_TRUE(OnlyStubWritten(buffer, 71));
}

TEST(BuildRestartStub, InterruptModeAndStateBytes) {
  struct Case {
    std::uint8_t mode;
    bool enabled;
    std::uint8_t im_byte;     // offset 68, after ED
    std::uint8_t state_byte;  // offset 69
  };
  const Case cases[] = {
      {0, true, 0x46, 0xFB},    // IM 0, EI
      {1, false, 0x56, 0xF3},   // IM 1, DI
      {2, true, 0x5E, 0xFB},    // IM 2
      {3, false, 0x66, 0xF3},   // 3 * 8 + 78 = 0x66
      {255, true, 0x46, 0xFB},  // 255 * 8 + 78 = 2118, 0x46 mod 256
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    SnapshotRegisters registers = DistinctRegisters();
    registers.InterruptMode = c.mode;
    registers.InterruptsEnabled = c.enabled;
    std::array<std::uint8_t, kTransferBufferSize> buffer;
    const std::vector<std::uint8_t> stub = Built(registers, buffer);
    EXPECT_EQ(stub[67], 0xED);
    EXPECT_EQ(stub[68], c.im_byte);
    EXPECT_EQ(stub[69], c.state_byte);
  }
}

}  // namespace
}  // namespace nibblewire
