// SPDX-License-Identifier: GPL-3.0-or-later
// A tape run on the emulated 48K as the server runs one (machine/
// simulated_load.h), for nibblewire-spectrum: the state it loaded put into a
// machine that then runs on, and written as a Z80 snapshot that emulators
// and libspectrum read.
#pragma once
#include <filesystem>
#include <span>
#include <vector>

#include "machine/simulated_load.h"
#include "machine/spectrum48.h"

namespace nibblewire::spectrum48 {

// The file's bytes, for SimulateLoad; throws std::runtime_error naming the
// file when it cannot be read.
std::vector<std::uint8_t> ReadTapeImage(const std::filesystem::path& path);

// Whether the bytes begin with the TZX signature "ZXTape!" 0x1A.
bool IsTzxImage(std::span<const std::uint8_t> image);

// Puts the loaded state into the machine: every register, R whole, the
// 48K of RAM and the border.
void RestoreLoadedState(Spectrum48& spectrum, const SimulatedLoad& load);

// Writes the loaded state as a 48K Z80 snapshot (libspectrum writes it, as
// version 3); throws std::runtime_error naming the file when it cannot.
void WriteZ80Snapshot(const SimulatedLoad& load, const std::filesystem::path& path);

}  // namespace nibblewire::spectrum48
