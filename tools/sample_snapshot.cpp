// sample-snapshot IN.bin ORIGIN OUT.sna: makes the demo's 48K SNA snapshot.
// It puts the assembled program at ORIGIN in an empty 48K machine, runs it
// from there on a Z80 emulator until it halts (the program has drawn its
// screen by then), and writes the machine as it stands. The ROM is not
// modelled: the program must not call it before its first HALT.
//
// SNA layout, 16-bit values low byte first; the program counter is pushed on
// the stack, as an SNA holds it:
//   0 I | 1 HL' | 3 DE' | 5 BC' | 7 F' | 8 A' | 9 HL | 11 DE | 13 BC | 15 IY
//   17 IX | 19 IFF2 in bit 2 | 20 R | 21 F | 22 A | 23 SP | 25 IM | 26 border
//   27 RAM, addresses 16384 to 65535 (49152 bytes); 49179 bytes in all.
#include <z80ex/z80ex.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/client_error.h"
#include "tools/tap_file.h"

namespace {

using nibblewire::client::ClientError;

constexpr std::size_t kMemory = 0x10000;
constexpr std::uint16_t kRamStart = 0x4000;
constexpr long kMaxSteps = 10'000'000;  // a program that never halts
constexpr std::size_t kHeaderBytes = 27;

struct Machine {
  std::array<std::uint8_t, kMemory> memory{};
  std::uint8_t border = 7;
};

Z80EX_BYTE ReadMemory(Z80EX_CONTEXT*, Z80EX_WORD address, int, void* user) {
  return static_cast<Machine*>(user)->memory[address];
}
void WriteMemory(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* user) {
  if (address >= kRamStart) static_cast<Machine*>(user)->memory[address] = value;
}
Z80EX_BYTE ReadPort(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }
void WritePort(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value, void* user) {
  if ((port & 1) == 0) static_cast<Machine*>(user)->border = value & 7;  // the ULA
}
Z80EX_BYTE InterruptVector(Z80EX_CONTEXT*, void*) { return 0xFF; }

void Put16(std::vector<std::uint8_t>& out, Z80EX_WORD value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

std::vector<std::uint8_t> RunToHalt(Machine& machine, std::uint16_t origin) {
  Z80EX_CONTEXT* cpu = z80ex_create(ReadMemory, &machine, WriteMemory, &machine, ReadPort, &machine, WritePort,
                                    &machine, InterruptVector, &machine);
  z80ex_reset(cpu);
  z80ex_set_reg(cpu, regPC, origin);
  long steps = 0;
  while (!z80ex_doing_halt(cpu)) {
    if (++steps > kMaxSteps) {
      z80ex_destroy(cpu);
      throw ClientError("the program did not halt within " + std::to_string(kMaxSteps) + " steps");
    }
    z80ex_step(cpu);
  }
  auto reg = [cpu](Z80_REG_T r) { return z80ex_get_reg(cpu, r); };
  const Z80EX_WORD pc = reg(regPC);  // on the HALT itself: it is resumed there
  auto sp = static_cast<Z80EX_WORD>(reg(regSP) - 2);
  if (sp < kRamStart) {
    z80ex_destroy(cpu);
    throw ClientError("the stack lies in the ROM");
  }
  machine.memory[sp] = static_cast<std::uint8_t>(pc & 0xFF);
  machine.memory[static_cast<Z80EX_WORD>(sp + 1)] = static_cast<std::uint8_t>(pc >> 8);

  std::vector<std::uint8_t> sna;
  sna.push_back(static_cast<std::uint8_t>(reg(regI)));
  Put16(sna, reg(regHL_));
  Put16(sna, reg(regDE_));
  Put16(sna, reg(regBC_));
  Put16(sna, reg(regAF_));  // F' then A'
  Put16(sna, reg(regHL));
  Put16(sna, reg(regDE));
  Put16(sna, reg(regBC));
  Put16(sna, reg(regIY));
  Put16(sna, reg(regIX));
  sna.push_back(reg(regIFF2) ? 0x04 : 0x00);
  sna.push_back(static_cast<std::uint8_t>((reg(regR) & 0x7F) | (reg(regR7) & 0x80)));
  Put16(sna, reg(regAF));  // F then A
  Put16(sna, sp);
  sna.push_back(static_cast<std::uint8_t>(reg(regIM)));
  sna.push_back(machine.border);
  z80ex_destroy(cpu);
  sna.insert(sna.end(), machine.memory.begin() + kRamStart, machine.memory.end());
  return sna;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: sample-snapshot IN.bin ORIGIN OUT.sna\n", stderr);
    return 2;
  }
  try {
    const std::vector<std::uint8_t> program = nibblewire::client::ReadLocalFile(argv[1]);
    const unsigned long origin = std::strtoul(argv[2], nullptr, 0);
    if (origin < kRamStart || origin + program.size() > kMemory) {
      throw ClientError("the program does not fit in RAM at " + std::string(argv[2]));
    }
    Machine machine;
    std::copy(program.begin(), program.end(), machine.memory.begin() + static_cast<std::ptrdiff_t>(origin));
    const std::vector<std::uint8_t> sna = RunToHalt(machine, static_cast<std::uint16_t>(origin));
    if (sna.size() != kHeaderBytes + (kMemory - kRamStart)) throw ClientError("the snapshot came out the wrong size");
    nibblewire::client::WriteLocalFile(argv[3], sna);
  } catch (const ClientError& error) {
    std::fprintf(stderr, "sample-snapshot: %s\n", error.what());
    return 1;
  }
  return 0;
}
