// SPDX-License-Identifier: GPL-3.0-or-later
// How fast the emulated 48K runs, in frames a second of PC time and times
// real time (50 frames a Spectrum second), beside bare z80ex running the same
// code with memory and ports that do nothing but read and write: the ROM's
// editor idling (OpenSE BASIC), and a busy loop of loads, stores, calls and
// read-modify-writes whose code and data lie in uncontended memory (0x8000)
// or in screen memory (0x6000), each with contention Counted and Applied.
// Target: at least 100 times real time with contention applied for the loop
// in uncontended memory.
#include <benchmark/benchmark.h>
#include <z80ex/z80ex.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "machine/spectrum48.h"

namespace nibblewire {
namespace {

namespace emulated = spectrum48;

constexpr const char* kRom = "/usr/share/spectrum-roms/opense.rom";
constexpr int kFramesPerIteration = 50;  // one Spectrum second
constexpr int kBootFrames = 300;
// The shared machine's other work makes single runs vary: the ratios take
// the median of a few.
constexpr int kRepetitions = 3;

// The loop, placed at org with its data at org + 0x1000:
//   start: LD HL,data; LD DE,data+0x100; LD B,0
//   loop:  LD A,(HL); ADD A,B; LD (DE),A; INC HL; INC DE; CALL sub; DJNZ loop
//          JR start
//   sub:   INC (HL); BIT 0,(HL); RET
std::vector<std::uint8_t> BusyLoop(std::uint16_t org) {
  const std::uint16_t data = static_cast<std::uint16_t>(org + 0x1000);
  const std::uint16_t sub = static_cast<std::uint16_t>(org + 20);
  const auto lo = [](std::uint16_t word) { return static_cast<std::uint8_t>(word & 0xFF); };
  const auto hi = [](std::uint16_t word) { return static_cast<std::uint8_t>(word >> 8); };
  return {0x21, lo(data), hi(data), 0x11,    lo(data), static_cast<std::uint8_t>(hi(data) + 1),
          0x06, 0x00,     0x7E,     0x80,    0x12,     0x23,
          0x13, 0xCD,     lo(sub),  hi(sub), 0x10,     0xF6,
          0x18, 0xEC,     0x34,     0xCB,    0x46,     0xC9};
}

// z80ex with nothing around it: 64K of memory whose first 16K ignore writes,
// ports that read 0xFF, the interrupt at each frame's start.
class BareZ80 {
 public:
  explicit BareZ80(const std::vector<std::uint8_t>& rom) {
    std::copy(rom.begin(), rom.end(), memory_.begin());
    cpu_ = z80ex_create(Read, this, Write, this, In, this, Out, this, Bus, this);
  }
  ~BareZ80() { z80ex_destroy(cpu_); }
  BareZ80(const BareZ80&) = delete;
  BareZ80& operator=(const BareZ80&) = delete;

  void RunFrame() {
    bool interrupted = false;
    while (tstate_ < emulated::kFrameTStates) {
      if (!interrupted && tstate_ < emulated::kInterruptTStates) {
        const int taken = z80ex_int(cpu_);
        if (taken > 0) {
          interrupted = true;
          tstate_ += taken;
          continue;
        }
      }
      tstate_ += z80ex_step(cpu_);
    }
    tstate_ -= emulated::kFrameTStates;
  }
  void Poke(std::uint16_t address, std::uint8_t value) { memory_[address] = value; }
  void Jump(std::uint16_t address) { z80ex_set_reg(cpu_, regPC, address); }

 private:
  static Z80EX_BYTE Read(Z80EX_CONTEXT*, Z80EX_WORD address, int, void* self) {
    return static_cast<BareZ80*>(self)->memory_[address];
  }
  static void Write(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* self) {
    if (address >= emulated::kRomSize) static_cast<BareZ80*>(self)->memory_[address] = value;
  }
  static Z80EX_BYTE In(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }
  static void Out(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
  static Z80EX_BYTE Bus(Z80EX_CONTEXT*, void*) { return 0xFF; }

  std::array<std::uint8_t, 0x10000> memory_{};
  Z80EX_CONTEXT* cpu_ = nullptr;
  int tstate_ = 0;
};

void ReportSpeed(benchmark::State& run) {
  const double frames = static_cast<double>(run.iterations()) * kFramesPerIteration;
  run.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  run.counters["x_real_time"] = benchmark::Counter(frames / 50.0, benchmark::Counter::kIsRate);
}

// Where the code runs: nowhere (the editor idles), or the loop at this address.
void Ours(benchmark::State& run, emulated::Contention contention, std::uint16_t org) {
  emulated::Spectrum48 spectrum(emulated::ReadRom(kRom));
  spectrum.SetContention(contention);
  spectrum.RunFrames(kBootFrames);
  if (org != 0) {
    const std::vector<std::uint8_t> code = BusyLoop(org);
    for (std::size_t i = 0; i < code.size(); ++i) spectrum.Poke(static_cast<std::uint16_t>(org + i), code[i]);
    spectrum.SetRegister(regPC, org);
  }
  for (auto _ : run) spectrum.RunFrames(kFramesPerIteration);
  ReportSpeed(run);
}

void Bare(benchmark::State& run, std::uint16_t org) {
  BareZ80 z80(emulated::ReadRom(kRom));
  for (int frame = 0; frame < kBootFrames; ++frame) z80.RunFrame();
  if (org != 0) {
    const std::vector<std::uint8_t> code = BusyLoop(org);
    for (std::size_t i = 0; i < code.size(); ++i) z80.Poke(static_cast<std::uint16_t>(org + i), code[i]);
    z80.Jump(org);
  }
  for (auto _ : run) {
    for (int frame = 0; frame < kFramesPerIteration; ++frame) z80.RunFrame();
  }
  ReportSpeed(run);
}

constexpr std::uint16_t kIdle = 0;
constexpr std::uint16_t kUncontended = 0x8000;
constexpr std::uint16_t kContended = 0x6000;

struct Case {
  const char* name;
  std::uint16_t org;
};
constexpr Case kCases[] = {{"BasicIdle", kIdle}, {"UncontendedLoop", kUncontended}, {"ContendedLoop", kContended}};

void RegisterAll() {
  for (const Case& c : kCases) {
    const std::uint16_t org = c.org;
    benchmark::RegisterBenchmark((std::string(c.name) + "/bare_z80ex").c_str(),
                                 [org](benchmark::State& run) { Bare(run, org); })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark((std::string(c.name) + "/counted").c_str(),
                                 [org](benchmark::State& run) { Ours(run, emulated::Contention::Counted, org); })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark((std::string(c.name) + "/applied").c_str(),
                                 [org](benchmark::State& run) { Ours(run, emulated::Contention::Applied, org); })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
  }
}

}  // namespace
}  // namespace nibblewire

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  nibblewire::RegisterAll();
  nibblewire::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto speed = [&reporter](const std::string& name) {
    const double median =
        reporter.Counter(name + "/repeats:" + std::to_string(nibblewire::kRepetitions) + "_median", "x_real_time");
    return median > 0 ? median : reporter.Counter(name, "x_real_time");
  };
  std::printf("times real time (50 frames a second), ours and bare z80ex on the same code:\n");
  for (const nibblewire::Case& c : nibblewire::kCases) {
    const std::string name = c.name;
    const double bare = speed(name + "/bare_z80ex");
    for (const char* mode : {"counted", "applied"}) {
      const double ours = speed(name + "/" + mode);
      if (ours <= 0 || bare <= 0) continue;
      std::printf("  %-16s %-8s %7.1f x real time, bare z80ex %7.1f: %.2f of its speed\n", c.name, mode, ours, bare,
                  ours / bare);
    }
  }
  const double target = speed("UncontendedLoop/applied");
  if (target > 0) std::printf("uncontended loop, contention applied: %.1f x real time (target at least 100)\n", target);
  benchmark::Shutdown();
  return 0;
}
