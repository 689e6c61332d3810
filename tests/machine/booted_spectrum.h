// SPDX-License-Identifier: GPL-3.0-or-later
// Fixtures of the emulated 48K's tests: a machine that has booted its ROM
// (the free one unless told) to the editor, and a way to run a few bytes of
// Z80 code on it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "machine/spectrum48.h"
#include "tests/support/spectrum_roms.h"

namespace nibblewire::testing {

// The ROM's editor waiting for its first key.
inline std::unique_ptr<spectrum48::Spectrum48> BootedSpectrum(
    const std::filesystem::path& rom = *SpectrumRomPath(SpectrumRom::OpenSe)) {
  auto spectrum = std::make_unique<spectrum48::Spectrum48>(spectrum48::ReadRom(rom));
  EXPECT_TRUE(spectrum->RunUntilWaitingForKey(500)) << "the ROM never reached its editor";
  return spectrum;
}

// Puts the code at address and runs it from there until it HALTs (at most
// max_steps instructions).
inline void RunCode(spectrum48::Spectrum48& spectrum, std::uint16_t address, const std::vector<std::uint8_t>& code,
                    int max_steps = 100000) {
  for (std::size_t i = 0; i < code.size(); ++i) spectrum.Poke(static_cast<std::uint16_t>(address + i), code[i]);
  spectrum.SetRegister(regPC, address);
  for (int step = 0; step < max_steps && !spectrum.Halted(); ++step) spectrum.Step();
  ASSERT_TRUE(spectrum.Halted()) << "the code did not reach its HALT";
}

}  // namespace nibblewire::testing
