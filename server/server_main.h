// SPDX-License-Identifier: GPL-3.0-or-later
// What both servers' main() do: read the command line (--help, --version and
// usage errors end there, the last with 2), make sure the folder to serve is
// a directory before the port is touched, then RunServer. Ctrl-C ends the run
// at once with 255 and no report; a failed file operation ends it with the
// run-time error report on standard error and its number as the exit code; a
// folder, port or cable that cannot be reached, or a cable or folder that
// another server holds, with one line naming it and the reason, and 1.
#pragma once
#include "console/process_signals.h"  // kExitInterrupted
#include "server/command_line.h"
#include "server/command_loop.h"

namespace nibblewire {

inline constexpr int kExitPortUnavailable = 1;

int ServerMain(ServerProgram program, int argc, char** argv);

}  // namespace nibblewire
