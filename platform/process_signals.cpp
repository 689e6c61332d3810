#include "platform/process_signals.h"

#include <unistd.h>

#include <csignal>

#include "platform/save_cut_back.h"

namespace nibblewire {
namespace {
extern "C" void EndOnInterrupt(int) {
  CutBackInterruptedSave();
  ::_exit(kExitInterrupted);
}

// SIGTERM keeps its usual end (killed by the signal) once a save that it
// cuts short has been undone.
extern "C" void EndOnTerminate(int signal_number) {
  CutBackInterruptedSave();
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
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace nibblewire
