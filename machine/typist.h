// SPDX-License-Identifier: GPL-3.0-or-later
// Keystrokes for the emulated 48K, through the keyboard matrix that the ROM
// scans in its interrupt: a key is held until the ROM has seen it (FLAGS bit 5,
// a new key), then released for long enough that pressing it again counts as
// a new press and not as a key held down.
//
// Type() takes BASIC as it is listed ("10 PRINT 2+2", "LOAD \"\"") and plays
// the keys the ROM's keyword entry needs. ROMs do it one of two ways, and the
// typist finds out which at the first keyword it types, by pressing a key
// that the 48K takes as a keyword and looking at what the editor put before
// the cursor:
//
//   Tokens   the 48K's own. Its cursor is K at the start of a statement
//            (after the line number, after ':' outside quotes, after THEN)
//            and L elsewhere: at K a command is its key alone, at L that key
//            is a letter, so a command's name there is typed as letters. The
//            E-mode keywords (CODE, SCREEN$, USR, LINE, DATA, CAT...) come after
//            CAPS SHIFT + SYMBOL SHIFT; THEN, TO, STEP, AND, OR, NOT, AT,
//            STOP, <=, >=, <> are SYMBOL SHIFT with their key, at either
//            cursor. After REM the cursor is L, so its text is letters, until
//            a ':' brings K back. Spaces next to a keyword are the ROM's and
//            are not typed.
//   Spelled  keywords typed letter by letter, in lower case, spaces as given,
//            GO TO and GO SUB as GOTO and GOSUB, ~ \ { } | [ ] on SYMBOL SHIFT
//            alone (OpenSE BASIC works this way).
//
// Either way capitals are CAPS SHIFT with the letter, symbols SYMBOL SHIFT with
// their key, and inside quotes and after REM every character is itself.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "machine/keyboard.h"
#include "machine/spectrum48.h"

namespace nibblewire::spectrum48 {

class TypingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class KeywordEntry { Detect, Tokens, Spelled };
// The 48K's cursor where the text starts: K takes keywords, L letters; in
// answer to INPUT it is L throughout, ':' included.
enum class Cursor { K, L, Input };

// The chords that type the text for a ROM of the given keyword entry (Tokens
// or Spelled), from a cursor of start; an E-mode keyword is two chords, CAPS +
// SYMBOL then its key. Throws TypingError naming a character that no key of
// the 48K gives there (a letter at the K cursor of Tokens is a keyword).
std::vector<Chord> PlanKeystrokes(std::string_view text, KeywordEntry entry, Cursor start = Cursor::K);

class Typist {
 public:
  explicit Typist(Spectrum48& spectrum, KeywordEntry entry = KeywordEntry::Detect)
      : spectrum_(spectrum), entry_(entry) {}

  // Presses the keys together until the ROM takes them (at most 25 frames),
  // releases them and waits the 6 frames in which the ROM still counts them held.
  void Press(const Chord& keys);
  // Holds the keys for the frames, then releases them (BREAK is CAPS + SPACE held).
  void Hold(const Chord& keys, std::uint64_t frames);
  // Types the text (see above) from the cursor the editor shows; throws
  // TypingError as PlanKeystrokes does.
  void Type(std::string_view text);
  void Enter() { Press({kEnter}); }
  KeywordEntry entry() const { return entry_; }

 private:
  void PressAll(const std::vector<Chord>& chords);
  std::uint16_t CursorAddress() const;
  Cursor CursorNow() const;

  Spectrum48& spectrum_;
  KeywordEntry entry_;
};

}  // namespace nibblewire::spectrum48
