// SPDX-License-Identifier: GPL-3.0-or-later
// The PC's keyboard as the 48K's: which PC key holds which Spectrum keys
// (Shift CAPS SHIFT, Ctrl SYMBOL SHIFT, Escape BREAK, the arrows and
// Backspace on CAPS SHIFT with a digit), which typed characters become a
// SYMBOL SHIFT chord, that a quick tap still reaches the ROM's scan, that a
// chord typed with the PC's Shift held is not turned into CAPS + SYMBOL
// SHIFT (the extended mode) by it, and that taps and chords keep their order.
#include "tools/window/pc_keyboard.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/window/live_window.h"

namespace nibblewire::spectrum48 {
namespace {

Key K(const char* name) { return *KeyNamed(name); }

// The keys the matrix shows pressed, as names, for readable failures.
std::vector<std::string> Pressed(const KeyMatrix& matrix) {
  static const char* const kNames[] = {"CAPS", "SYMBOL", "ENTER", "SPACE", "A", "B", "C", "D", "E", "F", "G",
                                       "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
                                       "V", "W", "X", "Y", "Z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  std::vector<std::string> pressed;
  for (const char* name : kNames) {
    const Key key = K(name);
    if ((matrix.Read(static_cast<std::uint8_t>(~(1u << key.row))) & (1u << key.bit)) == 0) pressed.push_back(name);
  }
  return pressed;
}

using Names = std::vector<std::string>;

TEST(PcKeyboard, TypedCharactersBecomeTheirKeysOrOneSymbolShiftChord) {
  struct Case {
    char32_t character;
    std::optional<Chord> chord;
  };
  const Case cases[] = {
      {U'a', Chord{K("A")}},
      {U'Q', Chord{kCapsShift, K("Q")}},
      {U'7', Chord{K("7")}},
      {U' ', Chord{kSpace}},
      {U'"', Chord{kSymbolShift, K("P")}},
      {U'(', Chord{kSymbolShift, K("8")}},
      {U')', Chord{kSymbolShift, K("9")}},
      {U'+', Chord{kSymbolShift, K("K")}},
      {U';', Chord{kSymbolShift, K("O")}},
      {U'^', Chord{kSymbolShift, K("H")}},      // the 48K's up arrow
      {U'\u00A3', Chord{kSymbolShift, K("X")}}, // pound
      {U'`', Chord{kSymbolShift, K("X")}},      // the pound's code
      {U'[', std::nullopt},                     // extended mode on the 48K: not one chord
      {U'~', std::nullopt},
      {U'\u00E9', std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.character));
    EXPECT_EQ(ChordForCharacter(c.character), c.chord);
  }
  EXPECT_EQ(FirstCharacter("\xC2\xA3"), U'\u00A3');
  EXPECT_EQ(FirstCharacter("\"x"), U'"');
  EXPECT_EQ(FirstCharacter("\xC2"), std::nullopt);  // cut short
  EXPECT_EQ(FirstCharacter(""), std::nullopt);
}

TEST(PcKeyboard, HeldPcKeysAreTheirSpectrumKeys) {
  struct Case {
    const char* name;
    SDL_Keycode key;
    Uint16 modifiers;
    std::optional<Chord> chord;
    HeldRole role = HeldRole::Plain;
  };
  const Case cases[] = {
      {"a letter", SDLK_g, KMOD_NONE, Chord{K("G")}},
      {"a letter with Shift: CAPS SHIFT comes from Shift itself", SDLK_g, KMOD_LSHIFT, Chord{K("G")}},
      {"a digit", SDLK_5, KMOD_NONE, Chord{K("5")}},
      {"a digit with Shift: its character (% or ( ...) decides", SDLK_9, KMOD_RSHIFT, std::nullopt},
      {"a letter with AltGr: its character decides", SDLK_q, KMOD_RALT, std::nullopt},
      {"keypad", SDLK_KP_0, KMOD_NONE, Chord{K("0")}},
      {"Enter", SDLK_RETURN, KMOD_NONE, Chord{kEnter}},
      {"Space", SDLK_SPACE, KMOD_NONE, Chord{kSpace}},
      {"Shift", SDLK_RSHIFT, KMOD_NONE, Chord{kCapsShift}, HeldRole::ShiftModifier},
      {"Ctrl", SDLK_LCTRL, KMOD_NONE, Chord{kSymbolShift}},
      {"Escape: BREAK", SDLK_ESCAPE, KMOD_NONE, Chord{kCapsShift, kSpace}},
      {"Backspace: DELETE", SDLK_BACKSPACE, KMOD_NONE, Chord{kCapsShift, K("0")}},
      {"left", SDLK_LEFT, KMOD_NONE, Chord{kCapsShift, K("5")}},
      {"down", SDLK_DOWN, KMOD_NONE, Chord{kCapsShift, K("6")}},
      {"up", SDLK_UP, KMOD_NONE, Chord{kCapsShift, K("7")}},
      {"right", SDLK_RIGHT, KMOD_NONE, Chord{kCapsShift, K("8")}},
      {"Tab: EXTENDED MODE", SDLK_TAB, KMOD_NONE, Chord{kCapsShift, kSymbolShift}},
      {"a key the 48K has no use for", SDLK_F5, KMOD_NONE, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto held = HeldChordForKey(c.key, c.modifiers);
    ASSERT_EQ(held.has_value(), c.chord.has_value());
    if (!held) continue;
    EXPECT_EQ(held->chord, *c.chord);
    EXPECT_EQ(held->role, c.role);
  }
}

TEST(PcKeyboard, AKeyTappedBetweenTwoFramesIsStillSeen) {
  PcKeyboard keyboard;
  KeyMatrix matrix;
  keyboard.Hold(1, {K("J")});
  keyboard.Let(1);  // down and up before any frame
  for (int frame = 0; frame < PcKeyboard::kLeastFramesHeld; ++frame) {
    keyboard.NextFrame(matrix);
    EXPECT_EQ(Pressed(matrix), Names{"J"}) << "frame " << frame;
  }
  keyboard.NextFrame(matrix);
  EXPECT_EQ(Pressed(matrix), Names{});
  // A key held long enough goes at once.
  keyboard.Hold(2, {K("K")});
  for (int frame = 0; frame < 5; ++frame) keyboard.NextFrame(matrix);
  keyboard.Let(2);
  keyboard.NextFrame(matrix);
  EXPECT_EQ(Pressed(matrix), Names{});
}

TEST(PcKeyboard, ATypedChordTakesThePlaceOfShiftsCapsShiftWhileItPlays) {
  PcKeyboard keyboard;
  KeyMatrix matrix;
  keyboard.Hold(1, {kCapsShift}, HeldRole::ShiftModifier);  // Shift, then ' typed as "
  keyboard.Hold(2, {K("M")});                                // a plain key held meanwhile stays
  keyboard.Type({kSymbolShift, K("P")});
  keyboard.Type({kSymbolShift, K("P")});  // the same again: a second press after a gap
  std::vector<Names> frames;
  for (int frame = 0; frame < 2 * (PcKeyboard::kTypedFramesDown + PcKeyboard::kTypedFramesUp) + 1; ++frame) {
    keyboard.NextFrame(matrix);
    frames.push_back(Pressed(matrix));
  }
  const Names typing{"SYMBOL", "M", "P"}, gap{"CAPS", "M"};
  std::vector<Names> expected;
  for (int chord = 0; chord < 2; ++chord) {
    for (int frame = 0; frame < PcKeyboard::kTypedFramesDown; ++frame) expected.push_back(typing);
    for (int frame = 0; frame < PcKeyboard::kTypedFramesUp; ++frame) expected.push_back(gap);
  }
  expected.push_back(gap);
  EXPECT_EQ(frames, expected);
}

// 1 + 1 typed faster than the frames come: each reaches the ROM in turn,
// never two at once (1 with SYMBOL SHIFT would be !).
TEST(PcKeyboard, TapsAndTypedChordsReachTheRomInTheOrderTyped) {
  PcKeyboard keyboard;
  KeyMatrix matrix;
  keyboard.Hold(1, {K("1")});
  keyboard.Let(1);
  keyboard.Type({kSymbolShift, K("K")});  // +
  keyboard.Hold(2, {K("1")});
  keyboard.Let(2);
  std::vector<Names> frames;
  for (int frame = 0; frame < 14; ++frame) {
    keyboard.NextFrame(matrix);
    frames.push_back(Pressed(matrix));
  }
  const Names one{"1"}, plus{"SYMBOL", "K"}, none{};
  const std::vector<Names> expected = {one, one, plus, plus, plus, none, none, none,
                                       none, none, none, one, one, none};
  EXPECT_EQ(frames, expected);
}

}  // namespace
}  // namespace nibblewire::spectrum48
