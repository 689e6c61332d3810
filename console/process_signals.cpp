// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/process_signals.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include "dos/save_cut_back.h"

namespace nibblewire {
namespace {

// What a signal handler may read: set once before the colours change.
volatile std::sig_atomic_t restore_descriptor = -1;
char restore_sequence[16];
volatile std::sig_atomic_t restore_length = 0;

void RestoreTerminal() {
  if (restore_descriptor >= 0 && restore_length > 0) {
    [[maybe_unused]] const ssize_t written =
        ::write(restore_descriptor, restore_sequence, static_cast<std::size_t>(restore_length));
  }
}

extern "C" void EndOnInterrupt(int) {
  CutBackInterruptedSave();
  RestoreTerminal();
  ::_exit(kExitInterrupted);
}

// SIGTERM and SIGHUP (the terminal closed, the session ended) keep their
// usual end (killed by the signal) once a save that they cut short has been
// undone.
extern "C" void EndOnTerminate(int signal_number) {
  CutBackInterruptedSave();
  RestoreTerminal();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace

void InstallServerSignals() {
  struct sigaction action {};
  action.sa_handler = EndOnInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  action.sa_handler = EndOnTerminate;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
  ::signal(SIGXFSZ, SIG_IGN);
}

void RestoreTerminalOnSignal(int descriptor, const char* sequence) {
  restore_length = 0;
  const std::size_t length = std::min(std::strlen(sequence), sizeof restore_sequence - 1);
  std::memcpy(restore_sequence, sequence, length);
  restore_descriptor = descriptor;
  restore_length = static_cast<std::sig_atomic_t>(length);
}

}  // namespace nibblewire
