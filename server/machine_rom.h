// SPDX-License-Identifier: GPL-3.0-or-later
// The ROM of the emulated 48K that runs tapes with their own loaders: the
// user's 16K ROM file (--rom), or else Debian's free OpenSE BASIC.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "state/server_state.h"

namespace nibblewire {

// Where Debian's opense-basic puts its 48K ROM.
inline constexpr const char* kDefaultMachineRom = "/usr/share/spectrum-roms/opense.rom";

// Reads the ROM into the machine: path when --rom gave one, else the
// default. A ROM given that cannot be used returns why ("cannot read the
// ROM x.rom: No such file or directory"), for the server to stop on; a
// default that is missing leaves the machine without a ROM and the reason
// in its problem, since only tapes with their own loaders need it.
std::optional<std::string> PrepareMachineRom(TapeMachine& machine, const std::filesystem::path& given);

}  // namespace nibblewire
