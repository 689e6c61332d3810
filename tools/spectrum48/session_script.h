// SPDX-License-Identifier: GPL-3.0-or-later
// The steps a session of the emulated 48K is driven by, from a script file
// (one step a line) or the command line. Steps:
//
//   type TEXT         types the rest of the line (see typist.h), no ENTER
//   enter             presses ENTER
//   line TEXT         types TEXT, presses ENTER, waits until the ROM waits for a key
//   key KEYS [N]      presses keys together (CAPS+SPACE, SYMBOL+P, ENTER, J), or
//                     holds them for N frames
//   break             BREAK: CAPS SHIFT + SPACE held for 25 frames
//   wait N            runs N frames (50 a second)
//   wait key          runs until the ROM waits for a key
//   screen FILE.png   writes the screen as a PNG
//   text              prints the screen's text on standard output
//   # ...             a comment; blank lines are skipped
//
// Every wait for the ROM is bounded by the session's time-out, in seconds of
// the PC's clock; running past it is a SessionError.
#pragma once
#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "machine/frame_picture.h"
#include "machine/spectrum48.h"
#include "machine/typist.h"

namespace nibblewire::spectrum48 {

class SessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The screen as a PNG, 256x192, or 320x256 with 32 pixels of border round it.
void WriteScreenPng(const Spectrum48& spectrum, const std::filesystem::path& path, Border border);

class Session {
 public:
  Session(Spectrum48& spectrum, std::chrono::milliseconds timeout, Border border, std::ostream& out,
          KeywordEntry entry = KeywordEntry::Detect)
      : spectrum_(spectrum), typist_(spectrum, entry), timeout_(timeout), border_(border), out_(out) {}

  // Runs one step; throws SessionError for a step that does not parse or a
  // wait that times out, TypingError for text that cannot be typed.
  void Run(std::string_view step);
  // Runs each line of the file as a step; errors name the file and line.
  void RunFile(const std::filesystem::path& path);
  void WaitForKey();

 private:
  Spectrum48& spectrum_;
  Typist typist_;
  std::chrono::milliseconds timeout_;
  Border border_;
  std::ostream& out_;
};

// "CAPS+SPACE" into its keys; throws SessionError naming a key that is none.
Chord ParseChord(std::string_view names);

}  // namespace nibblewire::spectrum48
