// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/edge_loop.h"

#include <algorithm>

namespace nibblewire::spectrum48 {
namespace {

// Learns one turn of a polling loop from what the CPU did, then replays it on other register
// values. Begin starts a turn, NoteIn and Note record it, and End sets learnt_ only after Turn has
// reproduced the CPU's result. Note stores each instruction decoded in code_, with its address in
// pcs_, and adds up the time. Turn works on a copy of the registers and gives up where the path
// would change. It reads no memory, so CodeHolds is what compares the stored bytes with memory.
constexpr std::uint8_t kCarry = 0x01, kSubtract = 0x02, kParity = 0x04, kBit3 = 0x08, kHalf = 0x10, kBit5 = 0x20,
                       kZero = 0x40, kSign = 0x80;
constexpr std::uint8_t kKeep = kParity | kZero | kSign;  // the rotates of A keep these

// S, Z and the undocumented bits 5 and 3 of a result; with its parity.
constexpr std::uint8_t Sz53(std::uint8_t value) {
  return static_cast<std::uint8_t>((value & (kSign | kBit5 | kBit3)) | (value == 0 ? kZero : 0));
}
constexpr std::uint8_t Sz53p(std::uint8_t value) {
  // XOR folds the byte onto bit 0, which ends as 1 for an odd number of ones. 0x03 folds to 0x02,
  // bit 0 clear, so kParity is set.
  int bits = value;
  bits ^= bits >> 4;
  bits ^= bits >> 2;
  bits ^= bits >> 1;
  return static_cast<std::uint8_t>(Sz53(value) | ((bits & 1) ? 0 : kParity));
}

// Condition cc (bits 3-5 of JP/CALL/RET cc): NZ Z NC C PO PE P M.
constexpr bool Holds(int cc, std::uint8_t f) {
  // cc >> 1 picks the flag and the low bit of cc the state it must have: 3 asks for carry set, 4
  // for parity clear.
  constexpr std::uint8_t kFlag[4] = {kZero, kCarry, kParity, kSign};
  return ((f & kFlag[cc >> 1]) != 0) == ((cc & 1) != 0);
}

// The registers by the number an opcode gives them, F where (HL) would be.
constexpr int kF = 6, kA = 7;
using Registers = std::array<std::uint8_t, 8>;

// ADD, ADC (carry 1), SUB, SBC and CP on A, as z80ex computes them.
inline void Add(Registers& r, std::uint8_t value, unsigned carry) {
  const std::uint8_t a = r[kA];
  const unsigned sum = a + value + carry;
  const auto result = static_cast<std::uint8_t>(sum);
  // Overflow needs two operands of one sign and a result of the other. 0x7F + 0x01 gives 0x80 with
  // sign, half carry and overflow set, so F becomes 0x94.
  const bool overflow = ((a ^ value ^ 0x80) & (a ^ result) & 0x80) != 0;
  r[kF] = static_cast<std::uint8_t>((sum > 0xFF ? kCarry : 0) | ((a ^ value ^ result) & kHalf) |
                                    (overflow ? kParity : 0) | Sz53(result));
  r[kA] = result;
}

inline void Subtract(Registers& r, std::uint8_t value, unsigned carry, bool compare) {
  const std::uint8_t a = r[kA];
  // The unsigned difference wraps on a borrow, so a value above 0xFF means carry: 0x10 - 0x20
  // gives 0xFFFFFFF0, kept as 0xF0.
  const unsigned difference = a - value - carry;
  const auto result = static_cast<std::uint8_t>(difference);
  const bool overflow = ((a ^ value) & (a ^ result) & 0x80) != 0;
  auto f = static_cast<std::uint8_t>((difference > 0xFF ? kCarry : 0) | kSubtract | ((a ^ value ^ result) & kHalf) |
                                     (overflow ? kParity : 0));
  if (compare) {
    // CP takes bits 5 and 3 from the operand.
    f |= static_cast<std::uint8_t>((result & kSign) | (result == 0 ? kZero : 0) | (value & (kBit5 | kBit3)));
  } else {
    f |= Sz53(result);
    r[kA] = result;
  }
  r[kF] = f;
}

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
  // Number 6 in a register field means (HL), but slot 6 holds F in Turn, so such opcodes must not
  // get through. HALT, 0x76, falls to the same test because it lies among the LD r,r' codes.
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
  // With size_ at 0, Note asks for the IN first. Clearing in_noted_ keeps End from accepting a
  // port and timing left from an earlier turn.
  learnt_ = false;
  size_ = 0;
  head_ = pc;
  begun_ = registers;
  tstates_ = 0;
  in_noted_ = false;
}

void EdgeLoop::NoteIn(int port_access, int sample, std::uint16_t port) {
  // Note raises tstates_ after each instruction, so this has to run before Note takes the IN;
  // afterwards both offsets would be late by the IN's own length.
  port_access_ = tstates_ + port_access;
  sample_ = tstates_ + sample;
  port_ = port;
  in_noted_ = true;
}

bool EdgeLoop::Note(std::uint16_t pc, std::span<const std::uint8_t, 0x10000> memory, int tstates, std::uint16_t next) {
  // Every refusal comes before the first write, so a false leaves what was noted so far unchanged.
  if (size_ == kMaxInstructions) return false;
  const std::uint8_t op = memory[pc];
  const int length = LearnableLength(op);
  if (length == 0 || (op == 0xDB) != (size_ == 0)) return false;  // the IN comes first, and only once
  // The last byte is tested as well: two bytes at 0x3FEF end at 0x3FF0, inside the range. end < pc
  // means a wrap past 0xFFFF, which would take the copy below beyond memory.
  const auto end = static_cast<std::uint16_t>(pc + length - 1);
  if (NearContended(pc) || NearContended(end) || end < pc) return false;
  // Whether it jumped is read from where PC went, not from the flags. The cast lets an instruction
  // that ends at 0xFFFF go on at 0x0000 without counting as a jump.
  const bool taken = next != static_cast<std::uint16_t>(pc + length);
  if (taken && (op & 0xC7) == 0xC0) return false;  // RET cc returning
  if (taken && !Conditional(op) && op != 0x18 && op != 0xC3) return false;
  Instruction& instruction = code_[size_];
  // Only length bytes are fresh. Those after them may be left from an earlier turn, so CodeHolds
  // compares no further.
  std::copy_n(memory.begin() + pc, length, instruction.code);
  instruction.length = static_cast<std::uint8_t>(length);
  instruction.taken = taken;
  Decode(instruction);
  pcs_[size_] = pc;
  ++size_;
  tstates_ += tstates;
  return true;
}

void EdgeLoop::Decode(Instruction& instruction) {
  // Relies on Note having refused unlearnable opcodes, because the last branch below takes
  // whatever is left as an ALU op. 0x4A, LD C,D, gives x 1 and y 2.
  const std::uint8_t op = instruction.code[0];
  const auto x = static_cast<std::uint8_t>(op >> 3 & 7);
  const auto y = static_cast<std::uint8_t>(op & 7);
  instruction.x = x;
  instruction.y = y;
  switch (op) {
    case 0x07:
      instruction.op = Op::Rlca;
      return;
    case 0x0F:
      instruction.op = Op::Rrca;
      return;
    case 0x17:
      instruction.op = Op::Rla;
      return;
    case 0x1F:
      instruction.op = Op::Rra;
      return;
    case 0x2F:
      instruction.op = Op::Cpl;
      return;
    case 0x37:
      instruction.op = Op::Scf;
      return;
    case 0x3F:
      instruction.op = Op::Ccf;
      return;
    case 0x10:
      instruction.op = Op::Djnz;
      return;
    case 0x20:
    case 0x28:
    case 0x30:
    case 0x38:
      instruction.op = Op::Condition;
      // JR cc has 4-7 in these bits where Holds expects 0-3: JR C, 0x38, goes from 7 to 3.
      instruction.x = static_cast<std::uint8_t>(x - 4);  // NZ Z NC C
      return;
    case 0xDB:
      instruction.op = Op::In;
      return;
    case 0x00:
    case 0x18:
    case 0xC3:
      // An unconditional jump needs no work in Turn, since the next entry in code_ is already the
      // instruction it led to.
      instruction.op = Op::Nop;
      return;
    default:
      break;
  }
  if ((op & 0xC7) == 0xC2 || (op & 0xC7) == 0xC0) {
    instruction.op = Op::Condition;
  } else if ((op & 0xC7) == 0x06) {
    instruction.op = Op::LoadN;
  } else if ((op & 0xC7) == 0x04) {
    instruction.op = Op::Inc;
  } else if ((op & 0xC7) == 0x05) {
    instruction.op = Op::Dec;
  } else if ((op & 0xC0) == 0x40) {
    instruction.op = Op::Load;
  } else {
    // ALU A,r or ALU A,n: all that Note lets through besides.
    constexpr Op kAlu[8] = {Op::Add, Op::Adc, Op::Sub, Op::Sbc, Op::And, Op::Xor, Op::Or, Op::Cp};
    instruction.op = kAlu[x];
    // 8 lies outside the register numbers, so Operand takes the constant. Without it CP n, 0xFE,
    // would keep y 6 and read F.
    if ((op & 0xC0) != 0x80) instruction.y = 8;
  }
}

namespace {
// The second operand of an ALU op: a register, or its constant when y is 8.
template <typename Instruction>
std::uint8_t Operand(const Instruction& instruction, const Registers& r) {
  return instruction.y == 8 ? instruction.code[1] : r[instruction.y];
}
}  // namespace

bool EdgeLoop::Turn(LoopRegisters& registers, std::uint8_t in_value) const {
  // Slots follow the opcode numbers, B 0 to L 5, then F and A. Working on this copy lets each
  // early return leave the caller's registers as they were.
  Registers r = {registers.b, registers.c, registers.d, registers.e,
                 registers.h, registers.l, registers.f, registers.a};
  for (int i = 0; i < size_; ++i) {
    const Instruction& instruction = code_[i];
    const std::uint8_t x = instruction.x;
    switch (instruction.op) {
      case Op::Nop:
        break;
      case Op::Rlca:
        r[kA] = static_cast<std::uint8_t>(r[kA] << 1 | r[kA] >> 7);
        // The bit rotated out of the top is now bit 0 of A, the place of kCarry: 0x81 becomes 0x03
        // with carry set.
        r[kF] = static_cast<std::uint8_t>((r[kF] & kKeep) | (r[kA] & (kCarry | kBit3 | kBit5)));
        break;
      case Op::Rrca:
        // Carry is taken before the rotation, while the outgoing bit is still bit 0; bits 5 and 3
        // come from the new A and have to wait.
        r[kF] = static_cast<std::uint8_t>((r[kF] & kKeep) | (r[kA] & kCarry));
        r[kA] = static_cast<std::uint8_t>(r[kA] >> 1 | r[kA] << 7);
        r[kF] = static_cast<std::uint8_t>(r[kF] | (r[kA] & (kBit3 | kBit5)));
        break;
      case Op::Rla: {
        const std::uint8_t out = r[kA] >> 7;
        r[kA] = static_cast<std::uint8_t>(r[kA] << 1 | (r[kF] & kCarry));
        r[kF] = static_cast<std::uint8_t>((r[kF] & kKeep) | (r[kA] & (kBit3 | kBit5)) | out);
        break;
      }
      case Op::Rra: {
        const std::uint8_t out = r[kA] & kCarry;
        // F << 7 brings the old carry into bit 7, and the cast drops the other flags.
        r[kA] = static_cast<std::uint8_t>(r[kA] >> 1 | r[kF] << 7);
        r[kF] = static_cast<std::uint8_t>((r[kF] & kKeep) | (r[kA] & (kBit3 | kBit5)) | out);
        break;
      }
      case Op::Cpl:
        r[kA] = static_cast<std::uint8_t>(~r[kA]);
        r[kF] = static_cast<std::uint8_t>((r[kF] & (kCarry | kKeep)) | (r[kA] & (kBit3 | kBit5)) | kSubtract | kHalf);
        break;
      case Op::Scf:
        r[kF] = static_cast<std::uint8_t>((r[kF] & kKeep) | (r[kA] & (kBit3 | kBit5)) | kCarry);
        break;
      case Op::Ccf:
        r[kF] = static_cast<std::uint8_t>((r[kF] & kKeep) | ((r[kF] & kCarry) ? kHalf : kCarry) |
                                          (r[kA] & (kBit3 | kBit5)));
        break;
      case Op::Djnz:
        // B counts as a byte, so 0 becomes 255 and still jumps. If the learnt turn jumped, the
        // replay stops when B goes from 1 to 0.
        if ((--r[0] != 0) != instruction.taken) return false;
        break;
      case Op::Condition:
        if (Holds(x, r[kF]) != instruction.taken) return false;
        break;
      case Op::In:
        // The same port, so that MEMPTR comes out as the learnt turn left it.
        if ((r[kA] << 8 | instruction.code[1]) != port_) return false;
        // IN A,(n) changes no flags, so F stays as it is.
        r[kA] = in_value;
        break;
      case Op::LoadN:
        r[x] = instruction.code[1];
        break;
      case Op::Load:
        r[x] = r[instruction.y];
        break;
      case Op::Inc: {
        const auto value = ++r[x];
        // Carry survives. Overflow comes only from 0x7F to 0x80, and a low nibble of 0 after the
        // step means a carry out of bit 3.
        r[kF] = static_cast<std::uint8_t>((r[kF] & kCarry) | (value == 0x80 ? kParity : 0) |
                                          ((value & 0x0F) ? 0 : kHalf) | Sz53(value));
        break;
      }
      case Op::Dec: {
        // Half borrow has to be read before the step: 0x10 has a low nibble of 0 and borrows on
        // its way to 0x0F.
        const std::uint8_t half = (r[x] & 0x0F) ? 0 : kHalf;
        const auto value = --r[x];
        r[kF] = static_cast<std::uint8_t>((r[kF] & kCarry) | half | kSubtract | (value == 0x7F ? kParity : 0) |
                                          Sz53(value));
        break;
      }
      case Op::Add:
        Add(r, Operand(instruction, r), 0);
        break;
      case Op::Adc:
        Add(r, Operand(instruction, r), r[kF] & kCarry);
        break;
      case Op::Sub:
        Subtract(r, Operand(instruction, r), 0, false);
        break;
      case Op::Sbc:
        Subtract(r, Operand(instruction, r), r[kF] & kCarry, false);
        break;
      case Op::Cp:
        Subtract(r, Operand(instruction, r), 0, true);
        break;
      case Op::And:
        r[kA] &= Operand(instruction, r);
        r[kF] = static_cast<std::uint8_t>(kHalf | Sz53p(r[kA]));
        break;
      case Op::Xor:
        r[kA] ^= Operand(instruction, r);
        // Carry, half carry and subtract end clear because Sz53p sets none of them: XOR A leaves A
        // 0 and F 0x44.
        r[kF] = Sz53p(r[kA]);
        break;
      case Op::Or:
        r[kA] |= Operand(instruction, r);
        r[kF] = Sz53p(r[kA]);
        break;
    }
  }
  // Reached only when each condition and the port matched the learnt turn. LoopRegisters puts A
  // and F first, unlike r.
  registers = {r[kA], r[kF], r[0], r[1], r[2], r[3], r[4], r[5]};
  return true;
}

bool EdgeLoop::End(const LoopRegisters& registers, std::uint8_t in_value) {
  if (size_ == 0 || !in_noted_) return false;
  LoopRegisters again = begun_;
  // The replay starts from the registers Begin kept and is held against what the CPU produced. A
  // difference in one register or flag leaves the loop unlearnt.
  learnt_ = Turn(again, in_value) && again == registers;
  return learnt_;
}

bool EdgeLoop::CodeHolds(std::span<const std::uint8_t, 0x10000> memory) const {
  for (int i = 0; i < size_; ++i) {
    // Note refused code that wraps past 0xFFFF, so this range stays inside memory. With no
    // instructions noted the loop is skipped and the answer is true.
    if (!std::equal(code_[i].code, code_[i].code + code_[i].length, memory.begin() + pcs_[i])) return false;
  }
  return true;
}

}  // namespace nibblewire::spectrum48
