// SPDX-License-Identifier: GPL-3.0-or-later
// The signals a server run handles itself: Ctrl-C ends it at once with the
// given exit code and no report, SIGTERM and SIGHUP as usual, each after
// undoing a save it cuts short and giving a terminal its own colours back;
// and a write past the process's file-size limit fails with EFBIG
// (reported as a full disk) instead of killing it.
#pragma once

namespace nibblewire {

inline constexpr int kExitInterrupted = 255;

// Ctrl-C (SIGINT) ends the process with kExitInterrupted, SIGTERM and
// SIGHUP kill it; each first cuts back a save in progress. SIGXFSZ is ignored.
void InstallServerSignals();

// From now on a Ctrl-C, SIGTERM or SIGHUP also writes the sequence (at most 15
// bytes, kept) to the descriptor: the terminal's own colours.
void RestoreTerminalOnSignal(int descriptor, const char* sequence);

}  // namespace nibblewire
