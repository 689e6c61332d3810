#include "machine/internal_cycles.h"

namespace nibblewire::spectrum48 {
namespace {

constexpr std::uint8_t kZero = 0x40;
constexpr std::uint8_t kCarry = 0x01;
constexpr std::uint8_t kSign = 0x80;
constexpr std::uint8_t kParity = 0x04;

std::uint16_t Plus(std::uint16_t address, int offset) { return static_cast<std::uint16_t>(address + offset); }

// Condition cc of bits 3-5 of JP/CALL/RET cc: NZ Z NC C PO PE P M.
bool ConditionHolds(std::uint8_t opcode, std::uint8_t flags) {
  switch (opcode >> 3 & 7) {
    case 0: return (flags & kZero) == 0;
    case 1: return (flags & kZero) != 0;
    case 2: return (flags & kCarry) == 0;
    case 3: return (flags & kCarry) != 0;
    case 4: return (flags & kParity) == 0;
    case 5: return (flags & kParity) != 0;
    case 6: return (flags & kSign) == 0;
    default: return (flags & kSign) != 0;
  }
}

// The ops after DD or FD that take (IX+d) or (IY+d): LD r,(ii+d), LD (ii+d),r,
// the eight ALU ops, INC and DEC.
bool TakesIndexedOperand(std::uint8_t op) {
  if (op == 0x34 || op == 0x35) return true;
  if (op >= 0x70 && op <= 0x77 && op != 0x76) return true;
  if ((op & 0xC7) == 0x46 && op != 0x76) return true;  // LD r,(ii+d)
  return (op & 0xC7) == 0x86;                           // ADD .. CP (ii+d)
}

std::vector<InternalCycles> Unprefixed(std::uint8_t opcode, std::uint16_t pc, const RegistersAfter& after) {
  const auto flags = static_cast<std::uint8_t>(after.af & 0xFF);
  switch (opcode) {
    case 0x18:
      return {{Plus(pc, 1), 7, 5}};
    case 0x20:
    case 0x28:
    case 0x30:
    case 0x38:
      if (!ConditionHolds(static_cast<std::uint8_t>(opcode & 0x18), flags)) return {};
      return {{Plus(pc, 1), 7, 5}};
    case 0x10:
      if ((after.bc >> 8) == 0) return {};
      return {{Plus(pc, 1), 8, 5}};
    case 0xCD:
      return {{Plus(pc, 2), 10, 1}};
    case 0x34:
    case 0x35:
      return {{after.hl, 7, 1}};
    case 0xE3:
      return {{Plus(after.sp, 1), 10, 1}, {after.sp, 17, 2}};
    default:
      break;
  }
  if ((opcode & 0xC7) == 0xC4 && ConditionHolds(opcode, flags)) return {{Plus(pc, 2), 10, 1}};  // CALL cc,nn
  return {};
}

std::vector<InternalCycles> Extended(std::uint8_t op, std::uint16_t pc, const RegistersAfter& after) {
  const bool repeats = after.pc == pc;
  const int step = (op & 0x08) ? -1 : 1;  // LDD, CPD count down
  switch (op) {
    case 0x67:  // RRD
    case 0x6F:  // RLD
      return {{after.hl, 11, 4}};
    case 0xA0:
    case 0xA8:
    case 0xB0:
    case 0xB8: {
      const std::uint16_t destination = Plus(after.de, -step);
      if (repeats) return {{destination, 14, 2}, {destination, 16, 5}};
      return {{destination, 14, 2}};
    }
    case 0xA1:
    case 0xA9:
    case 0xB1:
    case 0xB9: {
      const std::uint16_t source = Plus(after.hl, -step);
      if (repeats) return {{source, 11, 5}, {source, 16, 5}};
      return {{source, 11, 5}};
    }
    default:
      return {};
  }
}

std::vector<InternalCycles> Indexed(std::span<const std::uint8_t, 0x10000> memory, std::uint16_t pc,
                                    std::uint16_t index, const RegistersAfter& after) {
  const std::uint8_t op = memory[Plus(pc, 1)];
  const auto displacement = static_cast<std::int8_t>(memory[Plus(pc, 2)]);
  const std::uint16_t operand = Plus(index, displacement);
  if (op == 0xE3) return {{Plus(after.sp, 1), 14, 1}, {after.sp, 21, 2}};
  if (op == 0x36) return {{Plus(pc, 3), 14, 2}};
  if (op == 0xCB) return {{Plus(pc, 3), 14, 2}, {operand, 19, 1}};
  if (!TakesIndexedOperand(op)) return {};
  if (op == 0x34 || op == 0x35) return {{Plus(pc, 2), 11, 5}, {operand, 19, 1}};
  return {{Plus(pc, 2), 11, 5}};
}

}  // namespace

std::vector<InternalCycles> InternalCyclesOf(std::span<const std::uint8_t, 0x10000> memory, std::uint16_t pc,
                                             const RegistersAfter& after) {
  const std::uint8_t opcode = memory[pc];
  switch (opcode) {
    case 0xCB: {
      const std::uint8_t op = memory[Plus(pc, 1)];
      if ((op & 0x07) == 0x06) return {{after.hl, 11, 1}};
      return {};
    }
    case 0xED:
      return Extended(memory[Plus(pc, 1)], pc, after);
    case 0xDD:
    case 0xFD: {
      // IX and IY are as before unless the instruction loaded them, which
      // none of the indexed-operand forms does.
      const std::uint16_t index = opcode == 0xDD ? after.ix : after.iy;
      return Indexed(memory, pc, index, after);
    }
    default:
      return Unprefixed(opcode, pc, after);
  }
}

}  // namespace nibblewire::spectrum48
