// What both servers' main() do around RunServer: Ctrl-C ends the run at once
// with 255 and no report; a failed file operation ends it with the run-time
// error report on standard error and its number as the exit code; a port
// that cannot be reached with one line naming it and the reason, and 1.
#pragma once
#include "platform/process_signals.h"  // kExitInterrupted
#include "server/command_loop.h"

namespace nibblewire {

inline constexpr int kExitPortUnavailable = 1;

int ServerMain(const char* first_argument, const PortOpener& open_port);

}  // namespace nibblewire
