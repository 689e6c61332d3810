// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of nibblewire-spectrum, the emulated 48K: the machine, what
// is joined to it, and the session it plays.
#pragma once

namespace nibblewire::spectrum48 {

inline constexpr int kExitCannotStart = 1;  // ROM, cable, tape or picture unusable
inline constexpr int kExitUsage = 64;       // EX_USAGE, as the servers
inline constexpr int kExitStepFailed = 3;   // a wait timed out, text that cannot be typed

int SpectrumMain(int argc, char** argv);

}  // namespace nibblewire::spectrum48
