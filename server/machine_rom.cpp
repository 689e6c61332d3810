// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/machine_rom.h"

#include <stdexcept>
#include <string>
#include <system_error>

#include "machine/spectrum48.h"

namespace nibblewire {
namespace {

namespace fs = std::filesystem;

// A 16K ROM, or why the file is none: judged before it is read, so that a
// device or a large file is never read whole.
std::optional<std::string> ReadMachineRom(const fs::path& path, std::vector<std::uint8_t>& rom) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error) return "cannot read the ROM " + path.string() + ": " + error.message();
  if (!fs::is_regular_file(status)) return "the ROM " + path.string() + " is not a file";
  const std::uintmax_t size = fs::file_size(path, error);
  if (!error && size != spectrum48::kRomSize) {
    return "the ROM " + path.string() + " holds " + std::to_string(size) + " bytes, not the 16384 of a 48K ROM";
  }
  try {
    rom = spectrum48::ReadRom(path);
  } catch (const std::runtime_error& failure) {
    return std::string(failure.what());
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> PrepareMachineRom(TapeMachine& machine, const fs::path& given) {
  machine.rom.clear();
  if (!given.empty()) return ReadMachineRom(given, machine.rom);
  if (std::optional<std::string> problem = ReadMachineRom(kDefaultMachineRom, machine.rom)) {
    machine.rom.clear();
    machine.problem = "no ROM for the emulated 48K (" + *problem + "): install opense-basic, or give --rom FILE";
  }
  return std::nullopt;
}

}  // namespace nibblewire
