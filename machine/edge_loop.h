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
//   loop.Turn(registers, in_value)             // one more turn, or false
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

  // One more turn on registers, its IN reading in_value. False (registers
  // as they were) when the turn would not go as the learnt one: a jump
  // another way, or the IN of another port.
  bool Turn(LoopRegisters& registers, std::uint8_t in_value) const;

  int tstates() const { return tstates_; }          // a turn, with no wait states
  int port_access() const { return port_access_; }  // from the turn's start
  int sample() const { return sample_; }            // from the turn's start, before wait states
  int instructions() const { return size_; }        // R counts one a turn each
  std::uint16_t port() const { return port_; }      // the port the learnt IN read

 private:
  // What an instruction does, decoded when it is noted.
  enum class Op : std::uint8_t {
    Nop,  // NOP, JR e, JP nn
    Rlca,
    Rrca,
    Rla,
    Rra,
    Cpl,
    Scf,
    Ccf,
    Djnz,
    Condition,  // JR cc, JP cc, RET cc: x the condition
    In,
    LoadN,  // LD r,n: x the register
    Load,   // LD r,r': x from y
    Inc,
    Dec,
    // A with a register (y) or the constant: y 8.
    Add,
    Adc,
    Sub,
    Sbc,
    And,
    Xor,
    Or,
    Cp,
  };
  struct Instruction {
    std::uint8_t code[3];
    std::uint8_t length;
    bool taken;  // conditional ones: as in the learnt turn
    Op op;
    std::uint8_t x, y;
  };

  static void Decode(Instruction& instruction);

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

}  // namespace nibblewire::spectrum48
