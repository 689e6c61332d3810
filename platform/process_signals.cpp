#include "platform/process_signals.h"

#include <unistd.h>

#include <csignal>

namespace nibblewire {
namespace {
extern "C" void EndOnInterrupt(int) { ::_exit(kExitInterrupted); }
}  // namespace

void InstallServerSignals() {
  struct sigaction action {};
  action.sa_handler = EndOnInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace nibblewire
