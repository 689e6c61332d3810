// SPDX-License-Identifier: GPL-3.0-or-later
#include "snapshot/restart_stub.h"

#include <algorithm>

namespace nibblewire {
namespace {

constexpr std::uint8_t Low(std::uint16_t value) { return static_cast<std::uint8_t>(value & 0xFF); }
constexpr std::uint8_t High(std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); }

constexpr std::uint8_t kDi = 0xF3;
constexpr std::uint8_t kEi = 0xFB;
constexpr std::uint8_t kRet = 0xC9;
constexpr std::uint8_t kJp = 0xC3;

// The second byte of the stub's ED-prefixed IM instruction: 0x46, 0x56,
// 0x5E for modes 0, 1, 2; any other mode value gives (mode * 8 + 78) mod 256.
std::uint8_t InterruptModeOpcode(std::uint8_t interrupt_mode) {
  if (interrupt_mode == 0) return 0x46;
  return static_cast<std::uint8_t>(interrupt_mode * 8 + 78);
}

}  // namespace

void BuildRestartStub(TransferSpan buffer, const SnapshotRegisters& r) {
  const bool jump = r.Resume == ResumeKind::Jump;
  const std::uint8_t stub[kJumpStubLength] = {
      // Load the rest of RAM before any register is restored, on a stack of
      // the stub's own in the bitmap just above it: the load overwrites
      // 0x5B00..0xFFFF, the BASIC loader that called the stub included.
      kDi,                     // DI
      0x31, 0x60, 0x40,        // LD SP,$4060   own stack, in the bitmap above the stub
      0x3E, 0xFF,              // LD A,$FF      flag the block must carry
      0xDD, 0x21, 0x00, 0x5B,  // LD IX,$5B00   load address 23296
      0x11, 0x00, 0xA5,        // LD DE,$A500   length 42240
      0x37,                    // SCF           carry set: load, not verify
      0xCD, 0x56, 0x05,        // CALL $0556    the ROM's LD-BYTES; what it reports is not looked at
      kDi,                     // DI            LD-BYTES leaves with interrupts enabled
      0x3E, r.Border,          // LD A,border
      0xD3, 0xFE,              // OUT ($FE),A
      // The alternate set: AF' by way of the stack, then HL', DE', BC' by EXX.
      0x21, r.AltF, r.AltA,               // LD HL,AF'
      0xE5,                               // PUSH HL
      0xF1,                               // POP AF
      0x08,                               // EX AF,AF'
      0x21, Low(r.AltHL), High(r.AltHL),  // LD HL,HL'
      0x11, Low(r.AltDE), High(r.AltDE),  // LD DE,DE'
      0x01, Low(r.AltBC), High(r.AltBC),  // LD BC,BC'
      0xD9,                               // EXX
      // The main set. AF waits on the stub's stack while A carries I, and
      // comes off before SP leaves that stack.
      0x21, r.F, r.A,                   // LD HL,AF
      0xE5,                             // PUSH HL
      0x21, Low(r.HL), High(r.HL),      // LD HL,hl
      0x11, Low(r.DE), High(r.DE),      // LD DE,de
      0x01, Low(r.BC), High(r.BC),      // LD BC,bc
      0xDD, 0x21, Low(r.IX), High(r.IX),  // LD IX,ix
      0xFD, 0x21, Low(r.IY), High(r.IY),  // LD IY,iy
      0x3E, r.I,                        // LD A,i
      0xED, 0x47,                       // LD I,A
      0xF1,                             // POP AF
      0x31, Low(r.SP), High(r.SP),      // LD SP,sp
      0xED, InterruptModeOpcode(r.InterruptMode),  // IM 0, IM 1 or IM 2
      r.InterruptsEnabled ? kEi : kDi,             // EI or DI
      // RET pops the PC from the snapshot's stack; JP goes to the stored PC.
      jump ? kJp : kRet,  // RET, or JP pc
      Low(r.PC), High(r.PC),
  };
  std::copy_n(stub, RestartStubLength(r.Resume), buffer.begin() + kImageFirst);
}

}  // namespace nibblewire
