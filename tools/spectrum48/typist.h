// Keystrokes for the emulated 48K, through the keyboard matrix that the ROM
// scans in its interrupt: a key is held until the ROM has seen it (FLAGS bit 5,
// a new key), then released for long enough that pressing it again counts as
// a new press and not as a key held down.
//
// Type() takes BASIC as it is listed ("10 PRINT 2+2", "LOAD \"\"") and plays
// the keys the ROM's keyword entry needs. ROMs do it one of two ways, and the
// typist finds out which at the first command keyword it types, by pressing
// that keyword's key and looking at what the editor put before the cursor:
//
//   Tokens   the 48K's own: a command where the cursor is K is its key alone;
//            the E-mode keywords come after CAPS SHIFT + SYMBOL SHIFT; THEN, TO,
//            STEP, AND, OR, NOT, AT, STOP, <=, >=, <> are SYMBOL SHIFT with
//            their key. Spaces next to a keyword are the ROM's and are not typed.
//   Spelled  keywords typed letter by letter, in lower case, spaces as given,
//            GO TO and GO SUB as GOTO and GOSUB (OpenSE BASIC works this way).
//
// Either way capitals are CAPS SHIFT with the letter, symbols SYMBOL SHIFT with
// their key, and inside quotes and after REM every character is itself.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/spectrum48/keyboard.h"
#include "tools/spectrum48/spectrum48.h"

namespace nibblewire::spectrum48 {

class TypingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class KeywordEntry { Detect, Tokens, Spelled };

// The chords that type the text for a ROM of the given keyword entry (Tokens
// or Spelled); an E-mode keyword is two chords, CAPS + SYMBOL then its key.
// Throws TypingError naming a character that no key of the 48K gives.
std::vector<Chord> PlanKeystrokes(std::string_view text, KeywordEntry entry);

class Typist {
 public:
  explicit Typist(Spectrum48& spectrum, KeywordEntry entry = KeywordEntry::Detect)
      : spectrum_(spectrum), entry_(entry) {}

  // Presses the keys together until the ROM takes them (at most 25 frames),
  // releases them and waits the 6 frames in which the ROM still counts them held.
  void Press(const Chord& keys);
  // Holds the keys for the frames, then releases them (BREAK is CAPS + SPACE held).
  void Hold(const Chord& keys, std::uint64_t frames);
  // Types the text (see above); throws TypingError as PlanKeystrokes does.
  void Type(std::string_view text);
  void Enter() { Press({kEnter}); }
  KeywordEntry entry() const { return entry_; }

 private:
  Spectrum48& spectrum_;
  KeywordEntry entry_;
};

}  // namespace nibblewire::spectrum48
