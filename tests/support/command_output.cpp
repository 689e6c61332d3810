// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/command_output.h"

#include <cstdio>

namespace nibblewire::testing {

// Runs a shell command through a pipe and collects what it prints, and counts a word in such text.
// When the pipe cannot be opened, status is left untouched.
std::string Output(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  status = ::pclose(pipe);
  return output;
}

std::size_t Occurrences(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  // Moves on by one character, so overlapping places count: "aa" is found twice in "aaa".
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

}  // namespace nibblewire::testing
