// SPDX-License-Identifier: GPL-3.0-or-later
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
//
// This runs after every instruction the emulated 48K executes, so it reads
// a register only where the instruction's cycles depend on it (most
// instructions have none and read none) and returns its list in place.
#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace nibblewire::spectrum48 {

struct InternalCycles {
  std::uint16_t address;
  int at;     // T-states after the instruction's start
  int count;  // one-T cycles, one after another
  friend bool operator==(const InternalCycles&, const InternalCycles&) = default;
};

// No instruction has more than two runs of internal cycles.
class InternalCyclesList {
 public:
  InternalCyclesList() = default;
  InternalCyclesList(InternalCycles first) : cycles_{first}, size_(1) {}
  InternalCyclesList(InternalCycles first, InternalCycles second) : cycles_{first, second}, size_(2) {}
  const InternalCycles* begin() const { return cycles_.data(); }
  const InternalCycles* end() const { return cycles_.data() + size_; }

 private:
  std::array<InternalCycles, 2> cycles_;  // the first size_ hold runs
  int size_ = 0;
};

enum class RegisterName { Pc, Af, Bc, De, Hl, Sp, Ix, Iy };

// The registers as the instruction left them.
struct RegistersAfter {
  std::uint16_t pc, af, bc, de, hl, sp, ix, iy;
  std::uint16_t operator()(RegisterName reg) const;
};

namespace internal_cycles {

constexpr std::uint8_t kZero = 0x40;
constexpr std::uint8_t kCarry = 0x01;
constexpr std::uint8_t kSign = 0x80;
constexpr std::uint8_t kParity = 0x04;

constexpr std::uint16_t Plus(std::uint16_t address, int offset) { return static_cast<std::uint16_t>(address + offset); }

// Condition cc of bits 3-5 of JP/CALL/RET cc: NZ Z NC C PO PE P M.
constexpr bool ConditionHolds(std::uint8_t opcode, std::uint8_t flags) {
  switch (opcode >> 3 & 7) {
    case 0:
      return (flags & kZero) == 0;
    case 1:
      return (flags & kZero) != 0;
    case 2:
      return (flags & kCarry) == 0;
    case 3:
      return (flags & kCarry) != 0;
    case 4:
      return (flags & kParity) == 0;
    case 5:
      return (flags & kParity) != 0;
    case 6:
      return (flags & kSign) == 0;
    default:
      return (flags & kSign) != 0;
  }
}

// The ops after DD or FD that take (IX+d) or (IY+d): LD r,(ii+d), LD (ii+d),r,
// the eight ALU ops, INC and DEC.
constexpr bool TakesIndexedOperand(std::uint8_t op) {
  if (op == 0x34 || op == 0x35) return true;
  if (op >= 0x70 && op <= 0x77 && op != 0x76) return true;
  if ((op & 0xC7) == 0x46 && op != 0x76) return true;  // LD r,(ii+d)
  return (op & 0xC7) == 0x86;                          // ADD .. CP (ii+d)
}

constexpr std::uint8_t Flags(std::uint16_t af) { return static_cast<std::uint8_t>(af & 0xFF); }

template <typename Read>
InternalCyclesList Unprefixed(std::uint8_t opcode, std::uint16_t pc, const Read& after) {
  switch (opcode) {
    case 0x18:
      return {{Plus(pc, 1), 7, 5}};
    case 0x20:
    case 0x28:
    case 0x30:
    case 0x38:
      if (!ConditionHolds(static_cast<std::uint8_t>(opcode & 0x18), Flags(after(RegisterName::Af)))) return {};
      return {{Plus(pc, 1), 7, 5}};
    case 0x10:
      if ((after(RegisterName::Bc) >> 8) == 0) return {};
      return {{Plus(pc, 1), 8, 5}};
    case 0xCD:
      return {{Plus(pc, 2), 10, 1}};
    case 0x34:
    case 0x35:
      return {{after(RegisterName::Hl), 7, 1}};
    case 0xE3: {
      const std::uint16_t sp = after(RegisterName::Sp);
      return {{Plus(sp, 1), 10, 1}, {sp, 17, 2}};
    }
    default:
      break;
  }
  if ((opcode & 0xC7) == 0xC4 && ConditionHolds(opcode, Flags(after(RegisterName::Af)))) {
    return {{Plus(pc, 2), 10, 1}};  // CALL cc,nn
  }
  return {};
}

template <typename Read>
InternalCyclesList Extended(std::uint8_t op, std::uint16_t pc, const Read& after) {
  const int step = (op & 0x08) ? -1 : 1;  // LDD, CPD count down
  switch (op) {
    case 0x67:  // RRD
    case 0x6F:  // RLD
      return {{after(RegisterName::Hl), 11, 4}};
    case 0xA0:
    case 0xA8:
    case 0xB0:
    case 0xB8: {
      const std::uint16_t destination = Plus(after(RegisterName::De), -step);
      if (after(RegisterName::Pc) == pc) return {{destination, 14, 2}, {destination, 16, 5}};
      return {{destination, 14, 2}};
    }
    case 0xA1:
    case 0xA9:
    case 0xB1:
    case 0xB9: {
      const std::uint16_t source = Plus(after(RegisterName::Hl), -step);
      if (after(RegisterName::Pc) == pc) return {{source, 11, 5}, {source, 16, 5}};
      return {{source, 11, 5}};
    }
    default:
      return {};
  }
}

// IX and IY are as before unless the instruction loaded them, which none of
// the indexed-operand forms does.
template <typename Read>
InternalCyclesList Indexed(std::span<const std::uint8_t, 0x10000> memory, std::uint16_t pc, RegisterName index,
                           const Read& after) {
  const std::uint8_t op = memory[Plus(pc, 1)];
  if (op == 0xE3) {
    const std::uint16_t sp = after(RegisterName::Sp);
    return {{Plus(sp, 1), 14, 1}, {sp, 21, 2}};
  }
  if (op == 0x36) return {{Plus(pc, 3), 14, 2}};
  const auto operand = [&] { return Plus(after(index), static_cast<std::int8_t>(memory[Plus(pc, 2)])); };
  if (op == 0xCB) return {{Plus(pc, 3), 14, 2}, {operand(), 19, 1}};
  if (!TakesIndexedOperand(op)) return {};
  if (op == 0x34 || op == 0x35) return {{Plus(pc, 2), 11, 5}, {operand(), 19, 1}};
  return {{Plus(pc, 2), 11, 5}};
}

}  // namespace internal_cycles

// Where an instruction's internal cycles can lie, from its first two bytes:
// the emulated 48K asks this before every InternalCyclesOf(), which it skips
// for most instructions, for the jumps and calls whether their own bytes lie
// outside contended memory, and for the (HL) forms whether HL does.
enum class InternalCyclesKind : std::uint8_t {
  None,
  AfterPc,  // on pc+1 or pc+2: JR, DJNZ, CALL, CALL cc
  OnHl,     // on HL: INC/DEC (HL), BIT/SET/RES/rotate (HL)
  Other,
};

namespace internal_cycles {

// By the first byte, with the prefixes CB and ED left to their second.
enum FirstByte : std::uint8_t { kNone, kAfterPc, kOnHl, kOther, kPrefixCb, kPrefixEd };

constexpr FirstByte KindOfFirstByte(std::uint8_t opcode) {
  switch (opcode) {
    case 0x10:
    case 0x18:
    case 0x20:
    case 0x28:
    case 0x30:
    case 0x38:
    case 0xCD:
      return kAfterPc;
    case 0x34:
    case 0x35:
      return kOnHl;
    case 0xE3:
    case 0xDD:
    case 0xFD:
      return kOther;
    case 0xCB:
      return kPrefixCb;
    case 0xED:
      return kPrefixEd;
    default:
      return (opcode & 0xC7) == 0xC4 ? kAfterPc : kNone;
  }
}

static_assert(kNone == static_cast<int>(InternalCyclesKind::None) &&
              kAfterPc == static_cast<int>(InternalCyclesKind::AfterPc) &&
              kOnHl == static_cast<int>(InternalCyclesKind::OnHl) &&
              kOther == static_cast<int>(InternalCyclesKind::Other));

inline constexpr auto kFirstByteKinds = [] {
  std::array<FirstByte, 256> kinds{};
  for (int opcode = 0; opcode < 256; ++opcode) kinds[opcode] = KindOfFirstByte(static_cast<std::uint8_t>(opcode));
  return kinds;
}();

}  // namespace internal_cycles

// Of the instruction at pc.
inline InternalCyclesKind KindOfInternalCycles(std::span<const std::uint8_t, 0x10000> memory, std::uint16_t pc) {
  using namespace internal_cycles;
  const FirstByte first = kFirstByteKinds[memory[pc]];
  if (first < kPrefixCb) return static_cast<InternalCyclesKind>(first);
  const std::uint8_t next = memory[static_cast<std::uint16_t>(pc + 1)];
  if (first == kPrefixCb) return (next & 0x07) == 0x06 ? InternalCyclesKind::OnHl : InternalCyclesKind::None;
  // RRD, RLD and the block loads and compares.
  const bool has_cycles = next == 0x67 || next == 0x6F || (next & 0xE6) == 0xA0;
  return has_cycles ? InternalCyclesKind::Other : InternalCyclesKind::None;
}

// after(RegisterName::Hl) and the like give the registers as the instruction at
// pc left them.
template <typename Read>
InternalCyclesList InternalCyclesOf(std::span<const std::uint8_t, 0x10000> memory, std::uint16_t pc,
                                    const Read& after) {
  using namespace internal_cycles;
  const std::uint8_t opcode = memory[pc];
  switch (opcode) {
    case 0xCB:
      if ((memory[Plus(pc, 1)] & 0x07) == 0x06) return {{after(RegisterName::Hl), 11, 1}};
      return {};
    case 0xED:
      return Extended(memory[Plus(pc, 1)], pc, after);
    case 0xDD:
      return Indexed(memory, pc, RegisterName::Ix, after);
    case 0xFD:
      return Indexed(memory, pc, RegisterName::Iy, after);
    default:
      return Unprefixed(opcode, pc, after);
  }
}

}  // namespace nibblewire::spectrum48
