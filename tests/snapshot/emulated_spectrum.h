// SPDX-License-Identifier: GPL-3.0-or-later
// A delivered snapshot run on the emulated 48K (machine/) under the free ROM,
// as the Spectrum runs it: the screen block is put at 16384 as LOAD ""
// SCREEN$ would, RAM above the system variables holds what BASIC left, and
// the CPU starts at 16384 as RANDOMIZE USR does. The ROM's LD-BYTES, which
// the stub calls, loads from a tape of the last block alone (each call gets
// it again): only when the flag in A, the carry (load, not verify), the
// length in DE and the block's checksum are right; it leaves through the
// ROM's own SA/LD-RET, interrupts enabled, and the frames' interrupt runs on.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "machine/spectrum48.h"
#include "tests/support/spectrum_roms.h"

namespace nibblewire::testing {

struct RestartOutcome : spectrum48::CpuRegisters {
  bool reached = false;  // the CPU arrived at the program counter looked for
  int loads = 0;         // LD-BYTES calls that loaded the block
  int border = -1;       // the border's colour as the ULA last set it
  std::vector<std::uint8_t> ram;  // 0x4000..0xFFFF
};

class EmulatedSpectrum {
 public:
  // blocks: the five delivered blocks, each from its flag to its checksum.
  RestartOutcome Restart(const std::vector<std::vector<std::uint8_t>>& blocks, std::uint16_t resume_pc) {
    spectrum48::Spectrum48 spectrum(spectrum48::ReadRom(*SpectrumRomPath(SpectrumRom::OpenSe)));
    const auto memory = spectrum.MutableMemory();
    std::fill(memory.begin() + 0x5B00, memory.end(), 0xCC);  // what BASIC left
    const std::vector<std::uint8_t>& screen = blocks.at(3);
    std::copy(screen.begin() + 1, screen.end() - 1, memory.begin() + 0x4000);
    spectrum.InsertTape({blocks.at(4)});
    spectrum.SetRegister(regSP, 0xFF4A);
    spectrum.SetRegister(regPC, 0x4000);
    // A second of the Spectrum's time: the stub needs a few thousand T-states.
    constexpr std::uint64_t kBound = 50 * spectrum48::kFrameTStates;
    const auto loads = [&] { return spectrum.counters().blocks_loaded - spectrum.counters().failed_loads; };
    while (loads() == 0 && spectrum.counters().tstates < kBound) spectrum.Step();
    RestartOutcome outcome;
    outcome.reached = loads() > 0 && spectrum.RunToAddress(resume_pc, kBound);
    static_cast<spectrum48::CpuRegisters&>(outcome) = spectrum.Registers();
    outcome.loads = static_cast<int>(loads());
    outcome.border = spectrum.Border();
    outcome.ram.assign(spectrum.Memory().begin() + 0x4000, spectrum.Memory().end());
    return outcome;
  }
};

}  // namespace nibblewire::testing
