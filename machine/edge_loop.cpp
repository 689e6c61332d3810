// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/edge_loop.h"

#include <algorithm>
#include <optional>

namespace nibblewire::spectrum48 {
namespace {

// The length of an instruction a turn may hold, 0 for any other. (HL) as an
// operand, prefixes, the stack, memory and the other ports are all left out.
int LearnableLength(std::uint8_t op) {
  switch (op) {
    case 0x00:
    case 0x07:
    case 0x0F:
    case 0x17:
    case 0x1F:
    case 0x2F:
    case 0x37:
    case 0x3F:
      return 1;
    case 0x10:
    case 0x18:
    case 0x20:
    case 0x28:
    case 0x30:
    case 0x38:
    case 0xDB:
      return 2;
    case 0xC3:
      return 3;
    default:
      break;
  }
  const bool operand_hl = (op & 0x07) == 6;
  const bool target_hl = (op >> 3 & 7) == 6;
  if ((op & 0xC7) == 0x06) return target_hl ? 0 : 2;                // LD r,n
  if ((op & 0xC6) == 0x04) return target_hl ? 0 : 1;                // INC r, DEC r
  if ((op & 0xC0) == 0x40) return target_hl || operand_hl ? 0 : 1;  // LD r,r'
  if ((op & 0xC0) == 0x80) return operand_hl ? 0 : 1;               // ALU A,r
  if ((op & 0xC7) == 0xC6) return 2;                                // ALU A,n
  if ((op & 0xC7) == 0xC2) return 3;                                // JP cc,nn
  if ((op & 0xC7) == 0xC0) return 1;                                // RET cc, when it stays
  return 0;
}

bool Conditional(std::uint8_t op) {
  return op == 0x10 || (op & 0xE7) == 0x20 || (op & 0xC7) == 0xC2 || (op & 0xC7) == 0xC0;
}

// Code in or just below screen memory has accesses the ULA may delay.
bool NearContended(std::uint16_t address) { return address >= 0x3FF0 && address < 0x8000; }

}  // namespace

void EdgeLoop::Begin(std::uint16_t pc, const LoopRegisters& registers) {
  learnt_ = false;
  size_ = 0;
  head_ = pc;
  begun_ = registers;
  tstates_ = 0;
  in_noted_ = false;
}

void EdgeLoop::NoteIn(int port_access, int sample, std::uint16_t port) {
  port_access_ = tstates_ + port_access;
  sample_ = tstates_ + sample;
  port_ = port;
  in_noted_ = true;
}

bool EdgeLoop::Note(std::uint16_t pc, std::span<const std::uint8_t, 0x10000> memory, int tstates, std::uint16_t next) {
  if (size_ == kMaxInstructions) return false;
  const std::uint8_t op = memory[pc];
  const int length = LearnableLength(op);
  if (length == 0 || (op == 0xDB) != (size_ == 0)) return false;  // the IN comes first, and only once
  const auto end = static_cast<std::uint16_t>(pc + length - 1);
  if (NearContended(pc) || NearContended(end) || end < pc) return false;
  const bool taken = next != static_cast<std::uint16_t>(pc + length);
  if (taken && (op & 0xC7) == 0xC0) return false;  // RET cc returning
  if (taken && !Conditional(op) && op != 0x18 && op != 0xC3) return false;
  Instruction& instruction = code_[size_];
  std::copy_n(memory.begin() + pc, length, instruction.code);
  instruction.length = static_cast<std::uint8_t>(length);
  instruction.taken = taken;
  pcs_[size_] = pc;
  ++size_;
  tstates_ += tstates;
  return true;
}

bool EdgeLoop::End(const LoopRegisters& registers, std::uint8_t in_value) {
  if (size_ == 0 || !in_noted_) return false;
  LoopRegisters again = begun_;
  learnt_ = Turn(again, [&](std::uint16_t) { return std::optional<std::uint8_t>(in_value); }) && again == registers;
  return learnt_;
}

bool EdgeLoop::CodeHolds(std::span<const std::uint8_t, 0x10000> memory) const {
  for (int i = 0; i < size_; ++i) {
    if (!std::equal(code_[i].code, code_[i].code + code_[i].length, memory.begin() + pcs_[i])) return false;
  }
  return true;
}

}  // namespace nibblewire::spectrum48
