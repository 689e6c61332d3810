#include "platform/console.h"

#include <unistd.h>

#include <string>

#include "platform/process_signals.h"

namespace nibblewire {
namespace {
// The 16 colours of the PC text palette in ANSI terms: 0-7 normal, 8-15 bright.
// The PC order (blue before red) is the reverse of ANSI's in bits 0 and 2.
int AnsiColour(int pc_colour) {
  static constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsiOfPc[pc_colour & 7];
}
}  // namespace

Console::Console(std::FILE* out) : out_(out), terminal_(isatty(fileno(out)) == 1) {}

constexpr const char* kOwnColours = "\x1b[0m";

void Console::Prepare() {
  if (terminal_) RestoreTerminalOnSignal(fileno(out_), kOwnColours);
}

void Console::RestoreColours() {
  if (!coloured_) return;
  Write(kOwnColours);
  coloured_ = false;
}

void Console::Write(const char* sequence) {
  if (!terminal_) return;
  std::fputs(sequence, out_);
  std::fflush(out_);
}

void Console::SetForeground(int colour) {
  coloured_ = true;
  const int base = (colour & 8) ? 90 : 30;
  Write(("\x1b[" + std::to_string(base + AnsiColour(colour)) + "m").c_str());
}

void Console::SetBackground(int colour) {
  coloured_ = true;
  const int base = (colour & 8) ? 100 : 40;
  Write(("\x1b[" + std::to_string(base + AnsiColour(colour)) + "m").c_str());
}

void Console::Clear() { Write("\x1b[2J\x1b[H"); }

}  // namespace nibblewire
