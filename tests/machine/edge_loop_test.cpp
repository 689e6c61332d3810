// SPDX-License-Identifier: GPL-3.0-or-later
// Loops run ahead: every instruction a learnt turn may hold, computed on
// many register values, against z80ex running it; and a machine that runs
// an edge-counting loop ahead against one that steps it, turn by turn, with
// its code and port contended or not, interrupts on or off, contention
// applied or counted.
#include "machine/edge_loop.h"

#include <gtest/gtest.h>
#include <z80ex/z80ex.h>

#include <array>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "machine/spectrum48.h"
#include "tests/support/spectrum_roms.h"

namespace nibblewire::testing {
namespace {

using spectrum48::EdgeLoop;
using spectrum48::LoopRegisters;

// A bare z80ex over 64K of RAM whose ports all read one value.
class BareCpu {
 public:
  BareCpu() {
    cpu_ = z80ex_create(Read, this, Write, this, ReadPort, this, WritePort, this, Bus, this);
    z80ex_reset(cpu_);
  }
  ~BareCpu() { z80ex_destroy(cpu_); }
  BareCpu(const BareCpu&) = delete;
  BareCpu& operator=(const BareCpu&) = delete;

  std::array<std::uint8_t, 0x10000> memory{};
  std::uint8_t port_value = 0xFF;
  int port_access = -1;  // the op T-state of the last port read
  Z80EX_CONTEXT* cpu() { return cpu_; }

  void Set(const LoopRegisters& r) {
    z80ex_set_reg(cpu_, regAF, static_cast<Z80EX_WORD>(r.a << 8 | r.f));
    z80ex_set_reg(cpu_, regBC, static_cast<Z80EX_WORD>(r.b << 8 | r.c));
    z80ex_set_reg(cpu_, regDE, static_cast<Z80EX_WORD>(r.d << 8 | r.e));
    z80ex_set_reg(cpu_, regHL, static_cast<Z80EX_WORD>(r.h << 8 | r.l));
  }
  LoopRegisters Get() const {
    const auto reg = [this](Z80_REG_T which) { return z80ex_get_reg(cpu_, which); };
    const auto hi = [](Z80EX_WORD w) { return static_cast<std::uint8_t>(w >> 8); };
    const auto lo = [](Z80EX_WORD w) { return static_cast<std::uint8_t>(w); };
    return {hi(reg(regAF)), lo(reg(regAF)), hi(reg(regBC)), lo(reg(regBC)),
            hi(reg(regDE)), lo(reg(regDE)), hi(reg(regHL)), lo(reg(regHL))};
  }

 private:
  static BareCpu& Of(void* self) { return *static_cast<BareCpu*>(self); }
  static Z80EX_BYTE Read(Z80EX_CONTEXT*, Z80EX_WORD address, int, void* self) { return Of(self).memory[address]; }
  static void Write(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* self) {
    Of(self).memory[address] = value;
  }
  static Z80EX_BYTE ReadPort(Z80EX_CONTEXT* cpu, Z80EX_WORD, void* self) {
    Of(self).port_access = z80ex_op_tstate(cpu);
    return Of(self).port_value;
  }
  static void WritePort(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
  static Z80EX_BYTE Bus(Z80EX_CONTEXT*, void*) { return 0xFF; }
  Z80EX_CONTEXT* cpu_ = nullptr;
};

// The opcodes a turn may hold besides its IN: loads and ALU ops on
// registers and constants, INC and DEC, the rotates of A, SCF, CCF, CPL,
// jumps, DJNZ and RET cc.
std::vector<std::uint8_t> LearnableOpcodes() {
  std::vector<std::uint8_t> ops = {0x00, 0x07, 0x0F, 0x17, 0x1F, 0x2F, 0x37, 0x3F, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38};
  for (int op = 0; op < 256; ++op) {
    const int target = op >> 3 & 7, source = op & 7;
    const bool load_n = (op & 0xC7) == 0x06 && target != 6;
    const bool inc_dec = (op & 0xC6) == 0x04 && target != 6;
    const bool load_rr = (op & 0xC0) == 0x40 && target != 6 && source != 6;
    const bool alu = ((op & 0xC0) == 0x80 && source != 6) || (op & 0xC7) == 0xC6;
    const bool cc = (op & 0xC7) == 0xC2 || (op & 0xC7) == 0xC0;
    if (load_n || inc_dec || load_rr || alu || cc) ops.push_back(static_cast<std::uint8_t>(op));
  }
  return ops;
}

// A turn of three parts at 0x8000: IN A,(0xFE), the instruction under test
// (jumps lead back to 0x8000), then JR back to 0x8000 when it falls through.
void WriteTurn(BareCpu& cpu, std::uint8_t op, std::uint8_t operand) {
  constexpr std::uint16_t kAt = 0x8002;
  std::uint8_t* m = cpu.memory.data();
  m[0x8000] = 0xDB, m[0x8001] = 0xFE;
  m[kAt] = op;
  int length = 1;
  if (op == 0x10 || (op & 0xE7) == 0x20 || op == 0x18) {
    m[kAt + 1] = static_cast<std::uint8_t>(0x8000 - (kAt + 2));
    length = 2;
  } else if (op == 0xC3 || (op & 0xC7) == 0xC2) {
    m[kAt + 1] = 0x00, m[kAt + 2] = 0x80;
    length = 3;
  } else if ((op & 0xC7) == 0x06 || (op & 0xC7) == 0xC6) {
    m[kAt + 1] = operand;
    length = 2;
  }
  m[kAt + length] = 0x18;
  m[kAt + length + 1] = static_cast<std::uint8_t>(0x8000 - (kAt + length + 2));
}

TEST(EdgeLoop, ComputesEachInstructionAsZ80exDoes) {
  std::mt19937 random(19);
  const auto byte = [&] { return static_cast<std::uint8_t>(random()); };
  for (const std::uint8_t op : LearnableOpcodes()) {
    SCOPED_TRACE(static_cast<int>(op));
    for (int trial = 0; trial < 300; ++trial) {
      BareCpu cpu;
      WriteTurn(cpu, op, byte());
      const LoopRegisters start{byte(), byte(), byte(), byte(), byte(), byte(), byte(), byte()};
      cpu.port_value = byte();
      cpu.Set(start);
      z80ex_set_reg(cpu.cpu(), regPC, 0x8000);
      z80ex_set_reg(cpu.cpu(), regSP, 0xF000);
      cpu.memory[0xF000] = 0x00, cpu.memory[0xF001] = 0x80;  // where a RET that returns goes

      EdgeLoop loop;
      loop.Begin(0x8000, start);
      bool noted = true;
      do {
        const auto pc = static_cast<std::uint16_t>(z80ex_get_reg(cpu.cpu(), regPC));
        const int tstates = z80ex_step(cpu.cpu());
        if (pc == 0x8000)
          loop.NoteIn(cpu.port_access, cpu.port_access, static_cast<std::uint16_t>(start.a << 8 | 0xFE));
        noted = loop.Note(pc, cpu.memory, tstates, static_cast<std::uint16_t>(z80ex_get_reg(cpu.cpu(), regPC)));
      } while (noted && z80ex_get_reg(cpu.cpu(), regPC) != 0x8000);
      const bool returned = (op & 0xC7) == 0xC0 && z80ex_get_reg(cpu.cpu(), regSP) == 0xF002;
      ASSERT_EQ(noted, !returned) << "a RET that returns leaves the turn";
      if (!noted) continue;
      ASSERT_TRUE(loop.End(cpu.Get(), cpu.port_value))
          << "A " << int(start.a) << " F " << int(start.f) << " B " << int(start.b) << " C " << int(start.c);
    }
  }
}

TEST(EdgeLoop, RefusesTurnsItCannotRunAhead) {
  const std::vector<std::uint8_t> refused[] = {
      {0x70},        // LD (HL),B: a memory write
      {0x7E},        // LD A,(HL): a memory read
      {0xC5},        // PUSH BC
      {0xED, 0x78},  // IN A,(C)
      {0xCB, 0x47},  // BIT 0,A: a prefix
      {0xDB, 0xFE},  // a second IN
      {0xFB},        // EI
  };
  for (const auto& code : refused) {
    SCOPED_TRACE(static_cast<int>(code[0]));
    std::array<std::uint8_t, 0x10000> memory{};
    memory[0x8000] = 0xDB, memory[0x8001] = 0xFE;
    std::copy(code.begin(), code.end(), memory.begin() + 0x8002);
    EdgeLoop loop;
    loop.Begin(0x8000, {});
    ASSERT_TRUE(loop.Note(0x8000, memory, 11, 0x8002));
    EXPECT_FALSE(loop.Note(0x8002, memory, 4, static_cast<std::uint16_t>(0x8002 + code.size())));
  }
  // Code in screen memory, or just below it, is contended.
  for (const std::uint16_t at : {std::uint16_t{0x6000}, std::uint16_t{0x3FF1}}) {
    std::array<std::uint8_t, 0x10000> memory{};
    memory[at] = 0xDB, memory[at + 1] = 0xFE;
    EdgeLoop loop;
    loop.Begin(at, {});
    EXPECT_FALSE(loop.Note(at, memory, 11, static_cast<std::uint16_t>(at + 2))) << at;
  }
}

// Edges at pulses of 300, 700, 1500 and 20,000 T-states, over and over.
class PulseTrain : public spectrum48::TapeSignal {
 public:
  bool EarAt(std::uint64_t tstate) override {
    MoveTo(tstate);
    ++reads_;
    return high_;
  }
  std::optional<std::span<const std::uint8_t>> TakeRomBlock(std::uint64_t) override { return std::nullopt; }
  Steady SteadyFrom(std::uint64_t tstate) override {
    MoveTo(tstate);
    return {high_, next_edge_};
  }
  void CountReads(std::uint64_t count, std::uint16_t) override { reads_ += count; }
  std::uint64_t reads() const { return reads_; }

 private:
  void MoveTo(std::uint64_t tstate) {
    static constexpr std::uint64_t kPulses[] = {300, 700, 1500, 20000};
    while (next_edge_ <= tstate) {
      high_ = !high_;
      next_edge_ += kPulses[pulse_++ % 4];
    }
  }
  bool high_ = false;
  std::uint64_t next_edge_ = 5000;
  std::size_t pulse_ = 0;
  std::uint64_t reads_ = 0;
};

struct LoopCase {
  const char* name;
  std::uint16_t code;  // where the loop lies
  std::uint8_t row;    // the IN's high byte: 0x7F contended, 0xFE not
  bool interrupts;     // IM 2 with EI, the handler counting in D
  spectrum48::Contention contention;
};

// Counts the turns of each pulse into a table from 0xC000: B, or 0 when
// B ran past 255 first.
std::vector<std::uint8_t> EdgeCounter(const LoopCase& c) {
  std::vector<std::uint8_t> code = {
      0x31,
      0x00,
      0xFF,  // LD SP,0xFF00
      0xED,
      0x5E,
      0x3E,
      0x90,
      0xED,
      0x47,                                                   // IM 2; LD A,0x90; LD I,A
      static_cast<std::uint8_t>(c.interrupts ? 0xFB : 0xF3),  // EI or DI
      0x0E,
      0x00,
      0x21,
      0x00,
      0xC0,  // LD C,0; LD HL,0xC000
      0x06,
      0x00,  // loop: LD B,0
      0x04,
      0x28,
      0x11,  // wait: INC B; JR Z,timeout
      0x3E,
      c.row,
      0xDB,
      0xFE,  // LD A,row; IN A,(0xFE)
      0x1F,
      0xA9,
      0xE6,
      0x20,
      0x28,
      0xF3,  // RRA; XOR C; AND 0x20; JR Z,wait
      0x79,
      0x2F,
      0x4F,  // LD A,C; CPL; LD C,A
      0x70,
      0x23,
      0x18,
      0xEA,  // LD (HL),B; INC HL; JR loop
      0x70,
      0x23,
      0x18,
      0xE6,  // timeout: LD (HL),B; INC HL; JR loop
  };
  return code;
}

struct Outcome {
  spectrum48::CpuRegisters registers;
  spectrum48::Counters counters;
  int frame_tstate;
  std::vector<std::uint8_t> memory;
  std::uint64_t reads;
  std::uint64_t turns_run_ahead;
};

Outcome RunEdgeCounter(const LoopCase& c, const std::vector<std::uint8_t>& rom, bool run_ahead) {
  spectrum48::Spectrum48 spectrum(rom);
  PulseTrain signal;
  spectrum.PlayTape(&signal);
  spectrum.SetContention(c.contention);
  spectrum.SetRunAhead(run_ahead);
  const std::vector<std::uint8_t> code = EdgeCounter(c);
  for (std::size_t i = 0; i < code.size(); ++i) spectrum.Poke(static_cast<std::uint16_t>(c.code + i), code[i]);
  spectrum.Poke(0x90FF, 0x00), spectrum.Poke(0x9100, 0x92);                               // the vector: 0x9200
  spectrum.Poke(0x9200, 0x14), spectrum.Poke(0x9201, 0xFB), spectrum.Poke(0x9202, 0xC9);  // INC D; EI; RET
  spectrum.SetRegister(regPC, c.code);
  spectrum.RunFrames(30);
  const auto memory = spectrum.Memory();
  return {spectrum.Registers(),           spectrum.counters(), spectrum.FrameTState(),
          {memory.begin(), memory.end()}, signal.reads(),      spectrum.TurnsRunAhead()};
}

TEST(RunAhead, GivesTheStateThatSteppingGives) {
  using spectrum48::Contention;
  const LoopCase cases[] = {
      {"contended port, applied", 0x8000, 0x7F, false, Contention::Applied},
      {"contended port, counted", 0x8000, 0x7F, false, Contention::Counted},
      {"uncontended port, interrupts", 0x8000, 0xFE, true, Contention::Applied},
      {"contended port, interrupts", 0x8000, 0x7F, true, Contention::Applied},
      {"code in screen memory", 0x6000, 0x7F, false, Contention::Applied},
  };
  const std::vector<std::uint8_t> rom = spectrum48::ReadRom(*SpectrumRomPath(SpectrumRom::OpenSe));
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome stepped = RunEdgeCounter(c, rom, false);
    const Outcome ahead = RunEdgeCounter(c, rom, true);
    EXPECT_EQ(ahead.registers, stepped.registers);
    EXPECT_EQ(ahead.counters, stepped.counters);
    EXPECT_EQ(ahead.frame_tstate, stepped.frame_tstate);
    EXPECT_EQ(ahead.reads, stepped.reads);
    EXPECT_TRUE(ahead.memory == stepped.memory) << "RAM differs";
    // The table holds counts of every kind: timeouts, short and long pulses.
    EXPECT_GT(stepped.registers.hl, 0xC000 + 40);
    EXPECT_EQ(ahead.turns_run_ahead > 0, c.code >= 0x8000) << "run ahead only out of contended memory";
  }
}

}  // namespace
}  // namespace nibblewire::testing
