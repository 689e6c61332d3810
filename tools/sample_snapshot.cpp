// SPDX-License-Identifier: GPL-3.0-or-later
// sample-snapshot IN.bin ORIGIN OUT.sna: makes the demo's 48K SNA snapshot.
// It puts the assembled program at ORIGIN in an empty 48K machine, runs it
// from there on the emulated 48K until it halts (the program has drawn its
// screen by then), and writes the machine as it stands. The ROM is left
// blank: the program must not call it before its first HALT.
//
// SNA layout, 16-bit values low byte first; the program counter is pushed on
// the stack, as an SNA holds it:
//   0 I | 1 HL' | 3 DE' | 5 BC' | 7 F' | 8 A' | 9 HL | 11 DE | 13 BC | 15 IY
//   17 IX | 19 IFF2 in bit 2 | 20 R | 21 F | 22 A | 23 SP | 25 IM | 26 border
//   27 RAM, addresses 16384 to 65535 (49152 bytes); 49179 bytes in all.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/spectrum48.h"
#include "tools/client_error.h"
#include "tools/tap_file.h"

namespace {

using nibblewire::client::ClientError;
using nibblewire::spectrum48::Spectrum48;

constexpr std::size_t kMemory = 0x10000;
constexpr std::uint16_t kRamStart = 0x4000;
constexpr long kMaxSteps = 10'000'000;  // a program that never halts
constexpr std::size_t kHeaderBytes = 27;

void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::vector<std::uint8_t> RunToHalt(const std::vector<std::uint8_t>& program, std::uint16_t origin) {
  Spectrum48 machine(std::vector<std::uint8_t>(nibblewire::spectrum48::kRomSize, 0));
  std::copy(program.begin(), program.end(), machine.MutableMemory().begin() + origin);
  machine.SetRegister(regPC, origin);
  long steps = 0;
  while (!machine.Halted()) {
    if (++steps > kMaxSteps) {
      throw ClientError("the program did not halt within " + std::to_string(kMaxSteps) + " steps");
    }
    machine.Step();
  }
  const nibblewire::spectrum48::CpuRegisters cpu = machine.Registers();
  // The PC is on the HALT itself: it is resumed there.
  const auto sp = static_cast<std::uint16_t>(cpu.sp - 2);
  if (sp < kRamStart) throw ClientError("the stack lies in the ROM");
  machine.Poke(sp, static_cast<std::uint8_t>(cpu.pc & 0xFF));
  machine.Poke(static_cast<std::uint16_t>(sp + 1), static_cast<std::uint8_t>(cpu.pc >> 8));

  std::vector<std::uint8_t> sna;
  sna.push_back(cpu.i);
  Put16(sna, cpu.hl_);
  Put16(sna, cpu.de_);
  Put16(sna, cpu.bc_);
  Put16(sna, cpu.af_);  // F' then A'
  Put16(sna, cpu.hl);
  Put16(sna, cpu.de);
  Put16(sna, cpu.bc);
  Put16(sna, cpu.iy);
  Put16(sna, cpu.ix);
  sna.push_back(cpu.iff2 ? 0x04 : 0x00);
  sna.push_back(cpu.r);
  Put16(sna, cpu.af);  // F then A
  Put16(sna, sp);
  sna.push_back(cpu.im);
  sna.push_back(machine.Border());
  sna.insert(sna.end(), machine.Memory().begin() + kRamStart, machine.Memory().end());
  return sna;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: sample-snapshot IN.bin ORIGIN OUT.sna\n", stderr);
    return 64;  // EX_USAGE
  }
  try {
    const std::vector<std::uint8_t> program = nibblewire::client::ReadLocalFile(argv[1]);
    const unsigned long origin = std::strtoul(argv[2], nullptr, 0);
    if (origin < kRamStart || origin + program.size() > kMemory) {
      throw ClientError("the program does not fit in RAM at " + std::string(argv[2]));
    }
    const std::vector<std::uint8_t> sna = RunToHalt(program, static_cast<std::uint16_t>(origin));
    if (sna.size() != kHeaderBytes + (kMemory - kRamStart)) throw ClientError("the snapshot came out the wrong size");
    nibblewire::client::WriteLocalFile(argv[3], sna);
  } catch (const ClientError& error) {
    std::fprintf(stderr, "sample-snapshot: %s\n", error.what());
    return 1;
  }
  return 0;
}
