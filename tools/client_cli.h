// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of nibblewire-client, parsed with CLI11:
//   nibblewire-client --cable CABLE [--timeout S] COMMAND [ARGS] [COMMAND [ARGS]] ...
// Commands run in the order given, on one attachment to the cable; the
// first that fails ends the run.
#pragma once

namespace nibblewire::client {

// Exit codes: 0 every command done, 1 a command failed (its message on
// standard error), 64 a command line that does not parse (EX_USAGE, as the
// servers).
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 64;

int ClientMain(int argc, char** argv);

}  // namespace nibblewire::client
