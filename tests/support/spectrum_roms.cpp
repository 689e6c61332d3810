// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/spectrum_roms.h"

#include <cstdlib>
#include <system_error>

namespace nibblewire::testing {

// Finds the ROM file for each test parameter and gives the parameter its printed name. The fixture
// looks the path up before each test and keeps it for the test body.
std::optional<std::filesystem::path> SpectrumRomPath(SpectrumRom rom) {
  if (rom == SpectrumRom::OpenSe) return std::filesystem::path(NIBBLEWIRE_OPENSE_ROM);
  // An empty variable counts as unset; a set one wins over the file beside the checkout.
  if (const char* named = std::getenv("SPECTRUM_48_ROM"); named != nullptr && *named != '\0') {
    return std::filesystem::path(named);
  }
  const std::filesystem::path beside = std::filesystem::path(NIBBLEWIRE_SOURCE_DIR) / ".." / "shared" / "roms" / "48.rom";
  std::error_code error;
  if (std::filesystem::is_regular_file(beside, error)) return beside.lexically_normal();
  return std::nullopt;
}

std::string RomTestName(const ::testing::TestParamInfo<SpectrumRom>& info) {
  return info.param == SpectrumRom::OpenSe ? "OpenSe" : "Sinclair";
}

void PrintTo(SpectrumRom rom, std::ostream* out) { *out << (rom == SpectrumRom::OpenSe ? "OpenSe" : "Sinclair"); }

void OnEachRom::SetUp() {
  const std::optional<std::filesystem::path> path = SpectrumRomPath(GetParam());
  // The skip macro returns from SetUp, so the path is not dereferenced when it is empty.
  if (!path) GTEST_SKIP() << kNoSinclairRom;
  rom_path_ = *path;
}

}  // namespace nibblewire::testing
