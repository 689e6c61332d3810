// The PC's text console, as the server uses it: clear the screen and set the
// colours of the PC text palette (0 black, 15 white). On Linux these are ANSI
// sequences, written only when the output is a terminal; otherwise nothing
// is written at all. However the run ends (X, a run-time report, Ctrl-C,
// SIGTERM), a terminal gets its own colours back before the last line.
#pragma once
#include <cstdio>

namespace nibblewire {

class Console {
 public:
  explicit Console(std::FILE* out);  // a terminal or not, as isatty says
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

 private:
  void Write(const char* sequence);
  std::FILE* out_;
  bool terminal_;
  bool coloured_ = false;
};

}  // namespace nibblewire
