// SPDX-License-Identifier: GPL-3.0-or-later
// A loader's loop that waits for a tape edge, learnt from one turn the CPU
// ran so that the emulated 48K can run its next turns ahead without z80ex,
// as long as each turn goes exactly as the learnt one went.
//
// A turn runs from an IN A,(n) back to it. It can be learnt when every
// instruction in it is one of a few that touch only A-L and F (loads and
// ALU ops between registers and with constants, increments, rotates of A,
// jumps, DJNZ, a RET cc that does not return, and the one IN), so that a
// turn has no memory writes, no stack, no other port and, with its code
// outside 0x3FF0-0x7FFF, no access the ULA delays but the IN's own. Run
// again on other register values, each instruction computes what z80ex's
// would (its flags included); a conditional jump that would go the other
// way, or an IN of another port, ends the run ahead before that turn.
//
// Each turn keeps z80ex's hidden MEMPTR as the learnt one left it (the IN
// of the same port, jumps to the same places), so nothing but A-L, F, R and
// the time changes from one turn to the next.
//
// Use (spectrum48.cpp):
//   EdgeLoop loop;
//   loop.Begin(pc, registers);                 // at the IN, a turn starts
//   loop.NoteIn(port_access, sample, port);    // the IN's port read
//   loop.Note(pc, memory, tstates, next);      // each instruction run, until
//   loop.End(registers, in_value)              // PC is at the IN again: learnt?
//   loop.Turn(registers, in)                   // one more turn, or false
#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace nibblewire::spectrum48 {

// The registers a turn may change, as z80ex holds them.
struct LoopRegisters {
  std::uint8_t a = 0, f = 0, b = 0, c = 0, d = 0, e = 0, h = 0, l = 0;
  friend bool operator==(const LoopRegisters&, const LoopRegisters&) = default;
};

class EdgeLoop {
 public:
  static constexpr int kMaxInstructions = 16;

  bool Learnt() const { return learnt_; }
  std::uint16_t head() const { return head_; }
  // Forgets the turn: the next Begin learns another.
  void Forget() {
    learnt_ = false;
    size_ = 0;
  }

  // A turn starts at the IN at pc with these registers.
  void Begin(std::uint16_t pc, const LoopRegisters& registers);
  // The instruction at pc has run in z80ex for tstates (no wait states),
  // leaving PC at next. False when it cannot be part of a learnt turn.
  bool Note(std::uint16_t pc, std::span<const std::uint8_t, 0x10000> memory, int tstates, std::uint16_t next);
  // The turn's IN as z80ex ran it, in T-states from the turn's start: its
  // port access (before wait states) and its sample of the EAR bit (wait
  // states left out, which the caller adds), and the port.
  void NoteIn(int port_access, int sample, std::uint16_t port);
  // PC is back at the IN with these registers, the IN having read in_value:
  // true when the turn is learnt, running it again on the registers it began
  // with giving the same registers.
  bool End(const LoopRegisters& registers, std::uint8_t in_value);

  // Whether memory still holds the turn's code.
  bool CodeHolds(std::span<const std::uint8_t, 0x10000> memory) const;

  // One more turn on registers; in(port) gives the IN's value, or nothing
  // when the turn must not read that port now. False (registers as they
  // were) when the turn would not go as the learnt one.
  template <typename In>
  bool Turn(LoopRegisters& registers, const In& in) const;

  int tstates() const { return tstates_; }          // a turn, with no wait states
  int port_access() const { return port_access_; }  // from the turn's start
  int sample() const { return sample_; }            // from the turn's start, before wait states
  int instructions() const { return size_; }        // R counts one a turn each
  std::uint16_t port() const { return port_; }      // the port the learnt IN read

 private:
  struct Instruction {
    std::uint8_t code[3];
    std::uint8_t length;
    bool taken;  // conditional ones: as in the learnt turn
  };
  // Runs one instruction on registers; false when a condition goes the other
  // way or the IN may not read.
  template <typename In>
  bool Run(const Instruction& instruction, LoopRegisters& r, const In& in) const;

  std::array<Instruction, kMaxInstructions> code_{};
  std::array<std::uint16_t, kMaxInstructions> pcs_{};
  int size_ = 0;
  bool learnt_ = false;
  std::uint16_t head_ = 0;
  LoopRegisters begun_;
  int tstates_ = 0;
  bool in_noted_ = false;
  int port_access_ = 0;
  int sample_ = 0;
  std::uint16_t port_ = 0;
};

namespace edge_loop {

constexpr std::uint8_t kCarry = 0x01, kSubtract = 0x02, kParity = 0x04, kBit3 = 0x08, kHalf = 0x10, kBit5 = 0x20,
                       kZero = 0x40, kSign = 0x80;

// S, Z and the undocumented bits 5 and 3 of a result; with its parity.
constexpr std::uint8_t Sz53(std::uint8_t value) {
  return static_cast<std::uint8_t>((value & (kSign | kBit5 | kBit3)) | (value == 0 ? kZero : 0));
}
constexpr std::uint8_t Sz53p(std::uint8_t value) {
  int bits = value;
  bits ^= bits >> 4;
  bits ^= bits >> 2;
  bits ^= bits >> 1;
  return static_cast<std::uint8_t>(Sz53(value) | ((bits & 1) ? 0 : kParity));
}

// Condition cc in bits 3-5 of an opcode: NZ Z NC C PO PE P M.
constexpr bool Holds(std::uint8_t opcode, std::uint8_t f) {
  constexpr std::uint8_t kFlag[4] = {kZero, kCarry, kParity, kSign};
  const int cc = opcode >> 3 & 7;
  return ((f & kFlag[cc >> 1]) != 0) == ((cc & 1) != 0);
}

inline std::uint8_t& Register(LoopRegisters& r, int index) {
  switch (index) {
    case 0:
      return r.b;
    case 1:
      return r.c;
    case 2:
      return r.d;
    case 3:
      return r.e;
    case 4:
      return r.h;
    case 5:
      return r.l;
    default:
      return r.a;  // 7; 6, (HL), never comes here
  }
}

// The eight ALU ops on A, as z80ex computes them.
inline void Alu(LoopRegisters& r, int op, std::uint8_t value) {
  const std::uint8_t carry_in = op == 1 || op == 3 ? (r.f & kCarry) : 0;
  switch (op) {
    case 0:    // ADD
    case 1: {  // ADC
      const unsigned sum = r.a + value + carry_in;
      const std::uint8_t result = static_cast<std::uint8_t>(sum);
      const bool overflow = ((r.a ^ value ^ 0x80) & (r.a ^ result) & 0x80) != 0;
      r.f = static_cast<std::uint8_t>((sum > 0xFF ? kCarry : 0) | ((r.a ^ value ^ result) & kHalf) |
                                      (overflow ? kParity : 0) | Sz53(result));
      r.a = result;
      return;
    }
    case 2:    // SUB
    case 3:    // SBC
    case 7: {  // CP
      const unsigned difference = r.a - value - carry_in;
      const std::uint8_t result = static_cast<std::uint8_t>(difference);
      const bool overflow = ((r.a ^ value) & (r.a ^ result) & 0x80) != 0;
      std::uint8_t f = static_cast<std::uint8_t>((difference > 0xFF ? kCarry : 0) | kSubtract |
                                                 ((r.a ^ value ^ result) & kHalf) | (overflow ? kParity : 0));
      if (op == 7) {
        f |= static_cast<std::uint8_t>((result & kSign) | (result == 0 ? kZero : 0) | (value & (kBit5 | kBit3)));
      } else {
        f |= Sz53(result);
        r.a = result;
      }
      r.f = f;
      return;
    }
    case 4:  // AND
      r.a &= value;
      r.f = static_cast<std::uint8_t>(kHalf | Sz53p(r.a));
      return;
    case 5:  // XOR
      r.a ^= value;
      r.f = Sz53p(r.a);
      return;
    default:  // OR
      r.a |= value;
      r.f = Sz53p(r.a);
      return;
  }
}

}  // namespace edge_loop

template <typename In>
bool EdgeLoop::Run(const Instruction& instruction, LoopRegisters& r, const In& in) const {
  using namespace edge_loop;
  const std::uint8_t op = instruction.code[0];
  const std::uint8_t operand = instruction.code[1];
  constexpr std::uint8_t kKeep = kParity | kZero | kSign;  // the rotates of A keep these
  switch (op) {
    case 0x00:  // NOP
    case 0x18:  // JR e
    case 0xC3:  // JP nn
      return true;
    case 0x07:  // RLCA
      r.a = static_cast<std::uint8_t>(r.a << 1 | r.a >> 7);
      r.f = static_cast<std::uint8_t>((r.f & kKeep) | (r.a & (kCarry | kBit3 | kBit5)));
      return true;
    case 0x0F:  // RRCA
      r.f = static_cast<std::uint8_t>((r.f & kKeep) | (r.a & kCarry));
      r.a = static_cast<std::uint8_t>(r.a >> 1 | r.a << 7);
      r.f |= r.a & (kBit3 | kBit5);
      return true;
    case 0x17: {  // RLA
      const std::uint8_t out = r.a >> 7;
      r.a = static_cast<std::uint8_t>(r.a << 1 | (r.f & kCarry));
      r.f = static_cast<std::uint8_t>((r.f & kKeep) | (r.a & (kBit3 | kBit5)) | out);
      return true;
    }
    case 0x1F: {  // RRA
      const std::uint8_t out = r.a & kCarry;
      r.a = static_cast<std::uint8_t>(r.a >> 1 | r.f << 7);
      r.f = static_cast<std::uint8_t>((r.f & kKeep) | (r.a & (kBit3 | kBit5)) | out);
      return true;
    }
    case 0x2F:  // CPL
      r.a = static_cast<std::uint8_t>(~r.a);
      r.f = static_cast<std::uint8_t>((r.f & (kCarry | kKeep)) | (r.a & (kBit3 | kBit5)) | kSubtract | kHalf);
      return true;
    case 0x37:  // SCF
      r.f = static_cast<std::uint8_t>((r.f & kKeep) | (r.a & (kBit3 | kBit5)) | kCarry);
      return true;
    case 0x3F:  // CCF
      r.f = static_cast<std::uint8_t>((r.f & kKeep) | ((r.f & kCarry) ? kHalf : kCarry) | (r.a & (kBit3 | kBit5)));
      return true;
    case 0x10:  // DJNZ
      --r.b;
      return (r.b != 0) == instruction.taken;
    case 0x20:
    case 0x28:
    case 0x30:
    case 0x38:  // JR cc
      return Holds(static_cast<std::uint8_t>(op & 0x18), r.f) == instruction.taken;
    case 0xDB: {  // IN A,(n)
      const auto port = static_cast<std::uint16_t>(r.a << 8 | operand);
      if (port != port_) return false;  // MEMPTR would differ
      const auto value = in(port);
      if (!value) return false;
      r.a = *value;
      return true;
    }
    default:
      break;
  }
  if ((op & 0xC7) == 0xC2 || (op & 0xC7) == 0xC0) return Holds(op, r.f) == instruction.taken;  // JP cc, RET cc
  if ((op & 0xC7) == 0x06) {                                                                   // LD r,n
    Register(r, op >> 3 & 7) = operand;
    return true;
  }
  if ((op & 0xC7) == 0x04) {  // INC r
    std::uint8_t& value = Register(r, op >> 3 & 7);
    ++value;
    r.f = static_cast<std::uint8_t>((r.f & kCarry) | (value == 0x80 ? kParity : 0) | ((value & 0x0F) ? 0 : kHalf) |
                                    Sz53(value));
    return true;
  }
  if ((op & 0xC7) == 0x05) {  // DEC r
    std::uint8_t& value = Register(r, op >> 3 & 7);
    r.f = static_cast<std::uint8_t>((r.f & kCarry) | ((value & 0x0F) ? 0 : kHalf) | kSubtract);
    --value;
    r.f |= static_cast<std::uint8_t>((value == 0x7F ? kParity : 0) | Sz53(value));
    return true;
  }
  if ((op & 0xC0) == 0x40) {  // LD r,r'
    Register(r, op >> 3 & 7) = Register(r, op & 7);
    return true;
  }
  if ((op & 0xC0) == 0x80) {  // ALU A,r
    Alu(r, op >> 3 & 7, Register(r, op & 7));
    return true;
  }
  Alu(r, op >> 3 & 7, operand);  // ALU A,n: all that Note lets through
  return true;
}

template <typename In>
bool EdgeLoop::Turn(LoopRegisters& registers, const In& in) const {
  LoopRegisters r = registers;
  for (int i = 0; i < size_; ++i) {
    if (!Run(code_[i], r, in)) return false;
  }
  registers = r;
  return true;
}

}  // namespace nibblewire::spectrum48
