// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/window/pc_keyboard.h"

namespace nibblewire::spectrum48 {
namespace {

// The 48K's SYMBOL SHIFT characters that a PC types as they are: the
// character and the key it shares (the keyword combinations, such as
// SYMBOL SHIFT + Q for <=, are left to the PC's Ctrl). ` is the 48K's
// pound, which holds its code, 0x60.
struct SymbolKey {
  char32_t character;
  char key;
};
constexpr SymbolKey kSymbolKeys[] = {
    {U'!', '1'}, {U'@', '2'}, {U'#', '3'}, {U'$', '4'}, {U'%', '5'}, {U'&', '6'}, {U'\'', '7'},
    {U'(', '8'}, {U')', '9'}, {U'_', '0'}, {U'<', 'R'}, {U'>', 'T'}, {U';', 'O'}, {U'"', 'P'},
    {U'^', 'H'}, {U'-', 'J'}, {U'+', 'K'}, {U'=', 'L'}, {U':', 'Z'}, {U'\u00A3', 'X'}, {U'`', 'X'},
    {U'?', 'C'}, {U'/', 'V'}, {U'*', 'B'}, {U',', 'N'}, {U'.', 'M'},
};

Key KeyOf(char cap) { return *KeyNamed(std::string_view(&cap, 1)); }

}  // namespace

std::optional<Chord> ChordForCharacter(char32_t character) {
  if (character >= U'a' && character <= U'z') return Chord{KeyOf(static_cast<char>(character))};
  if (character >= U'A' && character <= U'Z') return Chord{kCapsShift, KeyOf(static_cast<char>(character))};
  if (character >= U'0' && character <= U'9') return Chord{KeyOf(static_cast<char>(character))};
  if (character == U' ') return Chord{kSpace};
  if (character == U'\r' || character == U'\n') return Chord{kEnter};
  for (const SymbolKey& symbol : kSymbolKeys) {
    if (symbol.character == character) return Chord{kSymbolShift, KeyOf(symbol.key)};
  }
  return std::nullopt;
}

std::optional<char32_t> FirstCharacter(std::string_view utf8) {
  if (utf8.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(utf8[0]);
  int length = 0;
  char32_t value = 0;
  if (lead < 0x80) return lead;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (utf8.size() < static_cast<std::size_t>(length)) return std::nullopt;
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(utf8[static_cast<std::size_t>(i)]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = value << 6 | (next & 0x3F);
  }
  return value;
}

void PcKeyboard::Hold(int pc_key, const Chord& chord, HeldRole role) {
  // A modifier changes no key's order: the Shift that types a chord is held before it.
  const bool after_typed = !typed_.empty() && role == HeldRole::Plain;
  auto [entry, added] = held_.try_emplace(pc_key, Held{chord, role, 0, false, after_typed});
  if (!added) entry->second.let_go = false;  // tapped again before its frames were up
}

void PcKeyboard::Let(int pc_key) {
  const auto entry = held_.find(pc_key);
  if (entry == held_.end()) return;
  if (entry->second.frames_seen >= kLeastFramesHeld) {
    held_.erase(entry);
  } else {
    entry->second.let_go = true;
  }
}

void PcKeyboard::LetAll() {
  held_.clear();
  typed_.clear();
  typed_frames_ = 0;
}

void PcKeyboard::NextFrame(KeyMatrix& matrix) {
  matrix.ReleaseAll();
  bool tap_ending = false;  // a key tapped before the chord is still down
  for (auto entry = held_.begin(); entry != held_.end();) {
    if (entry->second.let_go && entry->second.frames_seen >= kLeastFramesHeld) {
      entry = held_.erase(entry);
    } else {
      if (typed_.empty()) entry->second.after_typed = false;
      tap_ending = tap_ending || (entry->second.let_go && !entry->second.after_typed);
      ++entry;
    }
  }
  const bool starting = !typed_.empty() && typed_frames_ == 0;
  const bool typing = !typed_.empty() && !(starting && tap_ending) && typed_frames_ < kTypedFramesDown;
  for (auto& [pc_key, held] : held_) {
    if (held.after_typed) continue;
    if (!(typing && held.role == HeldRole::ShiftModifier)) matrix.Press(held.chord);
    ++held.frames_seen;
  }
  if (!typing && typed_frames_ == 0) return;  // no chord, or one waiting for a tap to end
  if (typing) matrix.Press(typed_.front());
  if (++typed_frames_ == kTypedFramesDown + kTypedFramesUp) {
    typed_.pop_front();
    typed_frames_ = 0;
  }
}

}  // namespace nibblewire::spectrum48
