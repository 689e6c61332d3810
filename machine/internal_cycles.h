// The internal cycles of Z80 instructions that keep an address on the bus,
// which the ULA contends like a memory access but z80ex never shows: from the
// instruction's bytes and the registers after it ran, when (T-states from the
// instruction's start, as on uncontended memory), at which address and how
// many one-T cycles there are.
//
//   JR e, JR cc,e (jumping)   pc+1 x5 at 7        DJNZ (jumping)  pc+1 x5 at 8
//   CALL nn, CALL cc (taken)  pc+2 x1 at 10       INC/DEC (HL)    hl x1 at 7
//   EX (SP),HL/IX/IY          sp+1 x1 at 10, sp x2 at 17 (prefixed: +4)
//   BIT/SET/RES/rotate (HL)   hl x1 at 11         RLD, RRD        hl x4 at 11
//   LDI/LDD/LDIR/LDDR         de x2 at 14, and x5 more at 16 when it repeats
//   CPI/CPD/CPIR/CPDR         hl x5 at 11, and x5 more at 16 when it repeats
//   op (IX+d) / (IY+d)        pc+2 x5 at 11; INC/DEC (IX+d) also ii+d x1 at 19
//   LD (IX+d),n               pc+3 x2 at 14
//   DD/FD CB d op             pc+3 x2 at 14, ii+d x1 at 19
//
// Cycles on the IR address (PUSH, RST, INC rr, ADD HL,rr and the like) are
// left out: the ULA contends them only when I holds 0x40-0x7F.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace nibblewire::spectrum48 {

struct InternalCycles {
  std::uint16_t address;
  int at;     // T-states after the instruction's start
  int count;  // one-T cycles, one after another
  friend bool operator==(const InternalCycles&, const InternalCycles&) = default;
};

// The registers as the instruction left them.
struct RegistersAfter {
  std::uint16_t pc, af, bc, de, hl, sp, ix, iy;
};

std::vector<InternalCycles> InternalCyclesOf(std::span<const std::uint8_t, 0x10000> memory, std::uint16_t pc,
                                             const RegistersAfter& after);

}  // namespace nibblewire::spectrum48
