// SPDX-License-Identifier: GPL-3.0-or-later
// The PC's keyboard as the emulated 48K's, frame by frame, with no tie to
// the window system: the window tells it which PC keys are held and which
// characters the PC typed, and it sets the Spectrum's key matrix before each
// frame.
//
//   held    a PC key held is a chord of Spectrum keys held (a letter, a
//           digit, ENTER, SPACE, CAPS SHIFT on Shift, SYMBOL SHIFT on Ctrl,
//           CAPS SHIFT + SPACE on Escape, ...). A key let go within its
//           first frames stays down until the ROM's scan, once a frame, has
//           seen it, so that a quick tap is never lost.
//   typed   a character the PC typed that the Spectrum has on one SYMBOL
//           SHIFT combination (" is SYMBOL SHIFT + P) is played as that
//           chord: held for a few frames, then a gap, so that the same
//           character twice is two presses. While a chord plays, the CAPS
//           SHIFT of the PC's Shift gives way: Shift + ' types " and not
//           CAPS + SYMBOL + P, the 48K's extended mode.
//   order   what the PC typed in turn reaches the ROM in turn, however the
//           frames fall: a chord waits for a tapped key's last frames, and
//           a key held while chords are still to play waits for them.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string_view>

#include "machine/keyboard.h"

namespace nibblewire::spectrum48 {

// The PC's Shift keys hold CAPS SHIFT as a modifier, which a typed chord
// takes away for its frames; every other held key is plain.
enum class HeldRole { Plain, ShiftModifier };

// The chord that types a character: letters (capitals with CAPS SHIFT),
// digits, space and ENTER, and the punctuation the 48K has on a single
// SYMBOL SHIFT combination (! @ # $ % & ' ( ) _ < > ; " ^ - + = : £ ? / * , .),
// ^ being the 48K's up arrow and £ (or `, its code) its pound. Nothing for
// any other.
std::optional<Chord> ChordForCharacter(char32_t character);

// The first character of UTF-8 text (as a window system hands typed text
// over); nothing for empty or malformed text.
std::optional<char32_t> FirstCharacter(std::string_view utf8);

class PcKeyboard {
 public:
  // Frames a tapped key stays down at least, and a typed chord's frames
  // down and then up: the ROM takes a new key at the first scan that sees
  // it, and counts a key as still held for 5 scans after it is let go.
  static constexpr int kLeastFramesHeld = 2;
  static constexpr int kTypedFramesDown = 3;
  static constexpr int kTypedFramesUp = 6;

  // pc_key is the window system's own number for the key; holding it again
  // (the PC's key repeat) changes nothing.
  void Hold(int pc_key, const Chord& chord, HeldRole role = HeldRole::Plain);
  void Let(int pc_key);
  // Lets every held key go at once (the window lost the keyboard).
  void LetAll();
  void Type(const Chord& chord) { typed_.push_back(chord); }

  // Sets the matrix for the next frame and counts that frame.
  void NextFrame(KeyMatrix& matrix);

 private:
  struct Held {
    Chord chord;
    HeldRole role;
    int frames_seen = 0;  // frames the chord has been down for
    bool let_go = false;  // let go before it was down long enough
    bool after_typed = false;  // held while chords were still to play: waits for them
  };
  std::map<int, Held> held_;
  std::deque<Chord> typed_;
  int typed_frames_ = 0;  // frames the front chord has played, down then up
};

}  // namespace nibblewire::spectrum48
