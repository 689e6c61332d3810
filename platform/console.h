// The PC's text console, as the server uses it: clear the screen and set the
// colours of the PC text palette (0 black, 15 white). On Linux these are ANSI
// sequences, written only when the output is a terminal; otherwise nothing
// is written at all.
#pragma once
#include <cstdio>

namespace nibblewire {

class Console {
 public:
  explicit Console(std::FILE* out);  // a terminal or not, as isatty says
  Console(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

  void Prepare();  // start of the run: nothing to do on a terminal
  void SetForeground(int colour);
  void SetBackground(int colour);
  void Clear();  // in the colours set last

 private:
  void Write(const char* sequence);
  std::FILE* out_;
  bool terminal_;
};

}  // namespace nibblewire
