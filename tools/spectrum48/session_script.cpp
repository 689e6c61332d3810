// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/spectrum48/session_script.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <ostream>

#include "machine/screen_text.h"
#include "tools/screen_picture.h"

namespace nibblewire::spectrum48 {
namespace {

// About half a second at the Spectrum's 50 frames a second.
constexpr std::uint64_t kBreakFrames = 25;

// Carriage returns count as blanks, so scripts with CRLF line ends work too.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::uint64_t ParseCount(std::string_view text, std::string_view step) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An empty text, a sign or a number too large for 64 bits sets error; in "12x" the parse stops
  // at the x, so end falls short. step serves only the message.
  if (error != std::errc() || end != text.data() + text.size()) {
    throw SessionError("not a number of frames in \"" + std::string(step) + "\"");
  }
  return value;
}

// The screen's text lines that hold anything, for messages.
std::string ShownText(const Spectrum48& spectrum) {
  std::string text;
  for (const std::string& line : ScreenLines(spectrum)) {
    if (!line.empty()) text += "  " + line + "\n";
  }
  return text;
}

// While the editor edits a BASIC line (FLAGX bit 5 clear), an edit line
// that holds more than its ENTER is one the ROM refused, marked with '?'.
bool EditLineEmpty(const Spectrum48& spectrum) {
  constexpr std::uint16_t kFlagxVariable = 23665;
  constexpr std::uint16_t kEditLineVariable = 23641;  // E_LINE
  // With bit 5 set the editor is on INPUT data, not on a BASIC line, so there is no refused line
  // to look for.
  if (spectrum.Peek(kFlagxVariable) & 0x20) return true;
  // E_LINE is a pointer, low byte first: 0xCB followed by 0x5C gives 0x5CCB.
  const auto edit_line = static_cast<std::uint16_t>(spectrum.Peek(kEditLineVariable) |
                                                    spectrum.Peek(kEditLineVariable + 1) << 8);
  return spectrum.Peek(edit_line) == 0x0D;
}

}  // namespace

// Splits the names at each '+' and keeps their order in the chord; one unknown name fails the
// whole chord.
Chord ParseChord(std::string_view names) {
  Chord chord;
  while (true) {
    const auto plus = names.find('+');
    // Without a '+', plus is npos and substr takes all that is left, the last name.
    const std::string_view name = names.substr(0, plus);
    const auto key = KeyNamed(name);
    if (!key) throw SessionError("no key is called \"" + std::string(name) + "\"");
    chord.push_back(*key);
    if (plus == std::string_view::npos) return chord;
    names.remove_prefix(plus + 1);
  }
}

void WriteScreenPng(const Spectrum48& spectrum, const std::filesystem::path& path, Border border) {
  const FramePicture frame = FramePixels(spectrum, border);
  client::WritePng(path, frame.rgb, frame.width, frame.height);
}

void Session::WaitForKey() {
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  // The deadline is real time and is tested only between runs, so even a timeout of 0 gives the
  // ROM one run.
  while (!spectrum_.RunUntilWaitingForKey(50)) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw SessionError("the ROM did not wait for a key within " + std::to_string(static_cast<double>(timeout_.count()) / 1000.0) +
                         " s; the screen shows:\n" + ShownText(spectrum_));
    }
  }
}

// Carries out one step: the first word chooses the action and the rest is its argument. Blank
// steps and those that begin with '#' do nothing, and a word that fits no branch throws.
void Session::Run(std::string_view step) {
  step = Trim(step);
  if (step.empty() || step.front() == '#') return;
  const auto space = step.find(' ');
  const std::string_view verb = step.substr(0, space);
  // Only one space is cut off after the verb, so "type" followed by two spaces and A types a space
  // and then A. Blanks at the end are already gone.
  const std::string_view rest = space == std::string_view::npos ? std::string_view() : step.substr(space + 1);
  if (verb == "type") {
    typist_.Type(rest);
  } else if (verb == "enter") {
    typist_.Enter();
  } else if (verb == "line") {
    typist_.Type(rest);
    typist_.Enter();
    // The edit line says whether the line was refused only once the ROM has dealt with the ENTER
    // and waits for a key again.
    WaitForKey();
    if (!EditLineEmpty(spectrum_)) {
      throw SessionError("the ROM did not take the line \"" + std::string(rest) + "\"; the screen shows:\n" + ShownText(spectrum_));
    }
  } else if (verb == "key") {
    const std::string_view trimmed = Trim(rest);
    const auto gap = trimmed.find(' ');
    // The chord ends at the first space: a second word is the number of frames to hold it, and
    // without one it is simply pressed.
    const Chord chord = ParseChord(trimmed.substr(0, gap));
    if (gap == std::string_view::npos) {
      typist_.Press(chord);
    } else {
      typist_.Hold(chord, ParseCount(Trim(trimmed.substr(gap + 1)), step));
    }
  } else if (verb == "break") {
    typist_.Hold({kCapsShift, kSpace}, kBreakFrames);
  } else if (verb == "wait" && Trim(rest) == "key") {
    // Tested before the plain "wait", which would try to read "key" as a number and throw.
    WaitForKey();
  } else if (verb == "wait") {
    spectrum_.RunFrames(ParseCount(Trim(rest), step));
  } else if (verb == "screen" && !Trim(rest).empty()) {
    // A "screen" without a path does not come here but ends in the last branch, as an unknown
    // step.
    WriteScreenPng(spectrum_, std::filesystem::path(std::string(Trim(rest))), border_);
  } else if (verb == "text") {
    out_ << ScreenText(spectrum_);
  } else {
    throw SessionError("no step \"" + std::string(step) + "\"");
  }
}

void Session::RunFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw SessionError("cannot read the script " + path.string());
  std::string line;
  // Every line is counted, blank ones and remarks too, so the number in a message matches the
  // script.
  for (int number = 1; std::getline(in, line); ++number) {
    try {
      Run(line);
    } catch (const std::runtime_error& error) {
      // The first step that fails ends the script; its error is thrown again with the file and
      // line in front.
      throw SessionError(path.string() + ":" + std::to_string(number) + ": " + error.what());
    }
  }
}

}  // namespace nibblewire::spectrum48
