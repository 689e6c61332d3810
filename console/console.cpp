// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/console.h"

#include <sys/stat.h>
#include <unistd.h>

#include "console/process_signals.h"

namespace nibblewire {
namespace {
// The 16 colours of the PC text palette in ANSI terms: 0-7 normal, 8-15 bright.
// The PC order (blue before red) is the reverse of ANSI's in bits 0 and 2.
int AnsiColour(int pc_colour) {
  static constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsiOfPc[pc_colour & 7];
}

// A terminal that another process group holds in its foreground belongs to
// the shell that started us in the background. tcgetpgrp fails on a
// terminal that is not ours to control; that one is written as asked.
bool InForeground(int descriptor) {
  const pid_t foreground = ::tcgetpgrp(descriptor);
  return foreground < 0 || foreground == ::getpgrp();
}

constexpr const char* kOwnColours = "\x1b[0m";
}  // namespace

Console::Console(std::FILE* out)
    : out_(out), terminal_(::isatty(fileno(out)) == 1 && InForeground(fileno(out))) {}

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
  foreground_ = "\x1b[" + std::to_string(base + AnsiColour(colour)) + "m";
  Write(foreground_.c_str());
}

void Console::SetBackground(int colour) {
  coloured_ = true;
  const int base = (colour & 8) ? 100 : 40;
  background_ = "\x1b[" + std::to_string(base + AnsiColour(colour)) + "m";
  Write(background_.c_str());
}

void Console::Clear() { Write("\x1b[2J\x1b[H"); }

bool Console::IsThisTerminal(std::FILE* stream) const {
  if (stream == out_) return true;
  struct stat ours {}, theirs {};
  return ::isatty(fileno(stream)) == 1 && ::fstat(fileno(out_), &ours) == 0 && ::fstat(fileno(stream), &theirs) == 0 &&
         ours.st_rdev == theirs.st_rdev;
}

void Console::WriteLine(std::FILE* stream, std::string_view line) {
  const bool recoloured = terminal_ && coloured_ && IsThisTerminal(stream);
  if (recoloured) Write(kOwnColours);
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
  if (recoloured) Write((foreground_ + background_).c_str());
}

}  // namespace nibblewire
