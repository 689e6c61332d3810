// SPDX-License-Identifier: GPL-3.0-or-later
// What the emulated 48K takes on trust from z80ex to keep its contention
// work small: an access z80ex reports at the same T-state as the one before
// it, within an instruction, reads the next address (the bytes of an
// operand). Only then can the machine skip the T-state of accesses outside
// 0x3FF0-0x7FFF without moving a contended access that follows them. Every
// opcode, with each prefix, is run once with its operand bytes after it.
#include <gtest/gtest.h>
#include <z80ex/z80ex.h>

#include <array>
#include <cstdint>
#include <vector>

namespace nibblewire::testing {
namespace {

struct Access {
  std::uint16_t address;
  int reported;
  bool m1;
};

struct Recorder {
  std::array<std::uint8_t, 0x10000> memory{};
  std::vector<Access> accesses;
  Z80EX_CONTEXT* cpu = nullptr;
};

Z80EX_BYTE Read(Z80EX_CONTEXT* cpu, Z80EX_WORD address, int m1, void* self) {
  auto& recorder = *static_cast<Recorder*>(self);
  recorder.accesses.push_back({address, z80ex_op_tstate(cpu), m1 != 0});
  return recorder.memory[address];
}
void Write(Z80EX_CONTEXT* cpu, Z80EX_WORD address, Z80EX_BYTE value, void* self) {
  auto& recorder = *static_cast<Recorder*>(self);
  recorder.accesses.push_back({address, z80ex_op_tstate(cpu), false});
  recorder.memory[address] = value;
}
Z80EX_BYTE In(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }
void Out(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
Z80EX_BYTE Bus(Z80EX_CONTEXT*, void*) { return 0xFF; }

// All flags clear with B = 0, then all set with B = 1, so that each
// conditional jump, call, return and DJNZ is run both ways.
constexpr std::uint16_t kFlagsAndCounts[] = {0x0000, 0xFFFF};

TEST(Z80exAccesses, OnesAtTheSameTStateReadTheNextAddress) {
  Recorder recorder;
  recorder.cpu = z80ex_create(Read, &recorder, Write, &recorder, In, &recorder, Out, &recorder, Bus, &recorder);
  const std::vector<std::vector<std::uint8_t>> prefixes = {{}, {0xCB}, {0xED}, {0xDD}, {0xFD}, {0xDD, 0xCB, 0x05},
                                                           {0xFD, 0xCB, 0x05}};
  int runs = 0;
  for (const auto& prefix : prefixes) {
    for (int opcode = 0; opcode < 256; ++opcode) {
      for (const std::uint16_t flags_and_counts : kFlagsAndCounts) {
        recorder.memory.fill(0x11);
        std::uint16_t at = 0x8000;
        for (const std::uint8_t byte : prefix) recorder.memory[at++] = byte;
        recorder.memory[at] = static_cast<std::uint8_t>(opcode);
        z80ex_reset(recorder.cpu);
        z80ex_set_reg(recorder.cpu, regPC, 0x8000);
        z80ex_set_reg(recorder.cpu, regSP, 0xC000);
        z80ex_set_reg(recorder.cpu, regHL, 0x9000);
        z80ex_set_reg(recorder.cpu, regDE, 0xA000);
        z80ex_set_reg(recorder.cpu, regIX, 0xB000);
        z80ex_set_reg(recorder.cpu, regIY, 0xB100);
        z80ex_set_reg(recorder.cpu, regBC, flags_and_counts == 0 ? 0x0001 : 0x0102);
        z80ex_set_reg(recorder.cpu, regAF, flags_and_counts);
        recorder.accesses.clear();
        do z80ex_step(recorder.cpu);
        while (z80ex_last_op_type(recorder.cpu) != 0);
        for (std::size_t i = 1; i < recorder.accesses.size(); ++i) {
          const Access& before = recorder.accesses[i - 1];
          const Access& access = recorder.accesses[i];
          if (access.m1 || access.reported != before.reported) continue;
          ++runs;
          EXPECT_EQ(access.address, static_cast<std::uint16_t>(before.address + 1))
              << "opcode " << opcode << " after " << prefix.size() << " prefix bytes";
        }
      }
    }
  }
  z80ex_destroy(recorder.cpu);
  EXPECT_GT(runs, 1000) << "z80ex no longer gives operand bytes one T-state: the machine's timing needs a look";
}

}  // namespace
}  // namespace nibblewire::testing
