// SPDX-License-Identifier: GPL-3.0-or-later
// SkoolKit's tap2sna, a second opinion on loading a tape: it simulates a 48K
// running LOAD "" with the Sinclair ROM, edges and all, and writes the
// machine's state as a Z80 snapshot. For tests only, and never part of the
// project: it is read from ../shared/tools/skoolkit beside the checkout, and a
// test that needs it skips, saying so, when it (or python3) is not there.
//
// Left to itself tap2sna stops about a millisecond after the tape's last
// edge, while a loader of the tape's own may still be reading it; the load
// here runs on until the tape has ended and the program has reached stop_at
// (its finish-tape). Its tape is read only by INs from code at 0x8000 and
// above (its default), where the sample tapes' loaders lie.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nibblewire::testing {

// tap2sna.py, when python3 and SkoolKit are both there.
std::optional<std::filesystem::path> SkoolkitTap2Sna();
inline constexpr const char* kNoSkoolkit =
    "no SkoolKit: put it at ../shared/tools/skoolkit beside the checkout (and python3 on the PATH)";

// The Z80 file of the state at stop_at once the tape has played; empty, with
// tap2sna's last words in log, when it did not get there within
// timeout_seconds of its own running.
std::vector<std::uint8_t> SkoolkitLoad(const std::filesystem::path& tape, std::uint16_t stop_at, std::string& log,
                                       int timeout_seconds = 300);

}  // namespace nibblewire::testing
