// SPDX-License-Identifier: GPL-3.0-or-later
// The PC's text console, as the server uses it: clear the screen and set the
// colours of the PC text palette (0 black, 15 white). On Linux these are ANSI
// sequences, written only when the output is a terminal; otherwise nothing
// is written at all. However the run ends (X, a run-time report, Ctrl-C,
// SIGTERM), a terminal gets its own colours back before the last line.
//
// A server started in the background of a shell leaves that shell's screen
// alone: a terminal whose foreground process group is another one counts as
// no terminal. The server's own lines on standard error, when that is the
// terminal it blanks, are written in the terminal's own colours, so that
// they can be read on the black screen.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace nibblewire {

class Console {
 public:
  // A terminal when isatty says so and the process is in its foreground
  // process group (or the terminal is not the process's controlling one).
  explicit Console(std::FILE* out);
  Console(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

  // Start of the run: a Ctrl-C or SIGTERM from here on gives the terminal
  // its own colours back before the program ends.
  void Prepare();
  void SetForeground(int colour);
  void SetBackground(int colour);
  void Clear();  // in the colours set last
  // The terminal's own colours again (its default foreground and
  // background), once colours were set.
  void RestoreColours();

  // Writes the line and a newline to stream. When stream is the terminal
  // this console has coloured, the terminal's own colours come first and
  // the colours set come back after the line.
  void WriteLine(std::FILE* stream, std::string_view line);

 private:
  void Write(const char* sequence);
  bool IsThisTerminal(std::FILE* stream) const;
  std::FILE* out_;
  bool terminal_;
  bool coloured_ = false;
  std::string foreground_, background_;  // the sequences that set the colours now
};

}  // namespace nibblewire
