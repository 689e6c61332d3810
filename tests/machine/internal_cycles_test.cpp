// SPDX-License-Identifier: GPL-3.0-or-later
// The internal cycles the ULA contends but z80ex does not show: a jump that
// is taken has them and one that is not has none, a block instruction has
// more when it repeats, and the indexed forms name the operand's address
// with a negative displacement.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "machine/internal_cycles.h"

namespace nibblewire::testing {
namespace {

using spectrum48::InternalCycles;
using spectrum48::InternalCyclesOf;
using spectrum48::RegistersAfter;

TEST(InternalCyclesOf, FollowsTheInstructionsSchedule) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> code;  // at 0x6000
    RegistersAfter after;            // pc af bc de hl sp ix iy
    std::vector<InternalCycles> cycles;
  };
  const Case cases[] = {
      {"JR NZ taken", {0x20, 0xFE}, {0x6000, 0x0000, 0, 0, 0, 0, 0, 0}, {{0x6001, 7, 5}}},
      {"JR NZ not taken", {0x20, 0xFE}, {0x6002, 0x0040, 0, 0, 0, 0, 0, 0}, {}},
      {"DJNZ taken", {0x10, 0xFE}, {0x6000, 0, 0x0100, 0, 0, 0, 0, 0}, {{0x6001, 8, 5}}},
      {"DJNZ at its end", {0x10, 0xFE}, {0x6002, 0, 0x0000, 0, 0, 0, 0, 0}, {}},
      {"CALL Z not taken", {0xCC, 0x00, 0x90}, {0x6003, 0x0000, 0, 0, 0, 0, 0, 0}, {}},
      {"CALL nn", {0xCD, 0x00, 0x90}, {0x9000, 0, 0, 0, 0, 0x7FFE, 0, 0}, {{0x6002, 10, 1}}},
      {"INC (HL)", {0x34}, {0x6001, 0, 0, 0, 0x5800, 0, 0, 0}, {{0x5800, 7, 1}}},
      {"RLD", {0xED, 0x6F}, {0x6002, 0, 0, 0, 0x5B00, 0, 0, 0}, {{0x5B00, 11, 4}}},
      {"LDIR repeating", {0xED, 0xB0}, {0x6000, 0, 5, 0x4001, 0x8001, 0, 0, 0}, {{0x4000, 14, 2}, {0x4000, 16, 5}}},
      {"LDIR done", {0xED, 0xB0}, {0x6002, 0, 0, 0x4001, 0x8001, 0, 0, 0}, {{0x4000, 14, 2}}},
      {"LDD", {0xED, 0xA8}, {0x6002, 0, 0, 0x4FFF, 0x8000, 0, 0, 0}, {{0x5000, 14, 2}}},
      {"LD A,(IX-2)", {0xDD, 0x7E, 0xFE}, {0x6003, 0, 0, 0, 0, 0, 0x5002, 0}, {{0x6002, 11, 5}}},
      {"INC (IY-2)", {0xFD, 0x34, 0xFE}, {0x6003, 0, 0, 0, 0, 0, 0, 0x5002}, {{0x6002, 11, 5}, {0x5000, 19, 1}}},
      {"SET 0,(IX+1)", {0xDD, 0xCB, 0x01, 0xC6}, {0x6004, 0, 0, 0, 0, 0, 0x4000, 0}, {{0x6003, 14, 2}, {0x4001, 19, 1}}},
      {"LD (IX+0),n", {0xDD, 0x36, 0x00, 0x55}, {0x6004, 0, 0, 0, 0, 0, 0x4000, 0}, {{0x6003, 14, 2}}},
      {"EX (SP),HL", {0xE3}, {0x6001, 0, 0, 0, 0, 0x7000, 0, 0}, {{0x7001, 10, 1}, {0x7000, 17, 2}}},
      {"LD A,(HL) has none", {0x7E}, {0x6001, 0, 0, 0, 0x5000, 0, 0, 0}, {}},
      {"LD IX,nn has none", {0xDD, 0x21, 0x00, 0x50}, {0x6004, 0, 0, 0, 0, 0, 0x5000, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint8_t, 0x10000> memory{};
    std::copy(c.code.begin(), c.code.end(), memory.begin() + 0x6000);
    const auto cycles = InternalCyclesOf(memory, 0x6000, c.after);
    EXPECT_EQ(std::vector<InternalCycles>(cycles.begin(), cycles.end()), c.cycles);
  }
}

// The emulated 48K skips InternalCyclesOf() by the kind of the first bytes: no
// instruction may have cycles its kind leaves out, whatever the flags and
// counts it ran with and whatever follows it.
TEST(InternalCyclesOf, NeverHasCyclesItsKindLeavesOut) {
  using spectrum48::InternalCyclesKind;
  const RegistersAfter states[] = {{0x6000, 0x0000, 0x0200, 0x4000, 0x5000, 0x7000, 0x4400, 0x4800},
                                   {0x6000, 0xFFFF, 0xFFFF, 0x6000, 0x6000, 0x6000, 0x6000, 0x6000}};
  std::array<std::uint8_t, 0x10000> memory{};
  for (int opcode = 0; opcode < 256; ++opcode) {
    for (int next = 0; next < 256; ++next) {
      memory[0x6000] = static_cast<std::uint8_t>(opcode);
      memory[0x6001] = static_cast<std::uint8_t>(next);
      const InternalCyclesKind kind = spectrum48::KindOfInternalCycles(memory, 0x6000);
      for (const RegistersAfter& after : states) {
        for (const InternalCycles& cycles : InternalCyclesOf(memory, 0x6000, after)) {
          EXPECT_NE(kind, InternalCyclesKind::None) << "opcode " << opcode << " " << next;
          if (kind == InternalCyclesKind::AfterPc) {
            EXPECT_TRUE(cycles.address == 0x6001 || cycles.address == 0x6002) << "opcode " << opcode;
          } else if (kind == InternalCyclesKind::OnHl) {
            EXPECT_EQ(cycles.address, after.hl) << "opcode " << opcode << " " << next;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace nibblewire::testing
