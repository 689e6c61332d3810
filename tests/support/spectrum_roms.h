// SPDX-License-Identifier: GPL-3.0-or-later
// The two 48K ROMs the emulated Spectrum's tests run on: Debian's free OpenSE
// BASIC, which scripts/install-deps installs, and the Sinclair ROM that almost
// every real 48K has. The Sinclair ROM is never part of the project: it is
// read from $SPECTRUM_48_ROM, or else from ../shared/roms/48.rom beside the
// checkout, and a test on it skips, saying so, when neither is there.
//
// Use, for a test that the two ROMs take different ways:
//   class ClientTape : public OnEachRom {};
//   TEST_P(ClientTape, ...) { Spectrum48 spectrum(ReadRom(rom_path())); ... }
//   INSTANTIATE_TEST_SUITE_P(Roms, ClientTape, kEachRom, RomTestName);
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <optional>
#include <string>

namespace nibblewire::testing {

enum class SpectrumRom { OpenSe, Sinclair };

// Where the ROM is; nullopt when the Sinclair ROM is not there.
std::optional<std::filesystem::path> SpectrumRomPath(SpectrumRom rom);
// Why a test on the Sinclair ROM skips.
inline constexpr const char* kNoSinclairRom =
    "no Sinclair 48K ROM: set SPECTRUM_48_ROM to its file, or put it at ../shared/roms/48.rom beside the checkout";

inline const auto kEachRom = ::testing::Values(SpectrumRom::OpenSe, SpectrumRom::Sinclair);
// "OpenSe" or "Sinclair", the last part of each test's name.
std::string RomTestName(const ::testing::TestParamInfo<SpectrumRom>& info);
// The same in the test's description.
void PrintTo(SpectrumRom rom, std::ostream* out);

class OnEachRom : public ::testing::TestWithParam<SpectrumRom> {
 protected:
  // Skips the test when its ROM is not there.
  void SetUp() override;
  const std::filesystem::path& rom_path() const { return rom_path_; }
  SpectrumRom rom() const { return GetParam(); }

 private:
  std::filesystem::path rom_path_;
};

}  // namespace nibblewire::testing
