// The signals a server run handles itself: Ctrl-C ends it at once with the
// given exit code and no report, SIGTERM as usual, both after undoing a save
// they cut short and giving a terminal its own colours back; and a write
// past the process's file-size limit fails with EFBIG (reported as a full
// disk) instead of killing it.
#pragma once

namespace nibblewire {

inline constexpr int kExitInterrupted = 255;

// Ctrl-C (SIGINT) ends the process with kExitInterrupted, SIGTERM kills it;
// either first cuts back a save in progress. SIGXFSZ is ignored.
void InstallServerSignals();

// From now on a Ctrl-C or SIGTERM also writes the sequence (at most 15
// bytes, kept) to the descriptor: the terminal's own colours.
void RestoreTerminalOnSignal(int descriptor, const char* sequence);

}  // namespace nibblewire
