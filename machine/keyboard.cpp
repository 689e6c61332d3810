// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/keyboard.h"

namespace nibblewire::spectrum48 {
namespace {
// The key caps of each half-row, bit 0 first; '^' CAPS, '$' SYMBOL, '\n' ENTER.
constexpr std::string_view kRows[8] = {"^ZXCV", "ASDFG", "QWERT", "12345", "09876", "POIUY", "\nLKJH", " $MNB"};
}  // namespace

// Reduces the name to one key-cap character, then searches the half-rows for it; the half-row's
// index and the character's place in it form the Key.
std::optional<Key> KeyNamed(std::string_view name) {
  char cap = 0;
  if (name == "CAPS") {
    cap = '^';
  } else if (name == "SYMBOL") {
    cap = '$';
  } else if (name == "ENTER") {
    cap = '\n';
  } else if (name == "SPACE") {
    cap = ' ';
  } else if (name.size() == 1) {
    cap = name[0];
    if (cap >= 'a' && cap <= 'z') cap = static_cast<char>(cap - 'a' + 'A');
    // Without this check the one-character names '^' and '$', a space or a newline would match
    // kRows as keys.
    if (!((cap >= 'A' && cap <= 'Z') || (cap >= '0' && cap <= '9'))) return std::nullopt;
  } else {
    return std::nullopt;
  }
  for (std::uint8_t row = 0; row < 8; ++row) {
    const auto bit = kRows[row].find(cap);
    // 'w' becomes 'W', found at place 1 of "QWERT" in half-row 2, so it gives Key{2, 1}.
    if (bit != std::string_view::npos) return Key{row, static_cast<std::uint8_t>(bit)};
  }
  return std::nullopt;
}

bool KeyMatrix::AnyPressed() const {
  for (std::uint8_t row : rows_) {
    if (row != 0x1F) return true;
  }
  return false;
}

std::uint8_t KeyMatrix::Read(std::uint8_t high_byte) const {
  std::uint8_t bits = 0x1F;
  for (int row = 0; row < 8; ++row) {
    // With CAPS (0x1E) and S (0x1D) held, high_byte 0xFC selects half-rows 0 and 1 and reads 0x1C.
    if ((high_byte & (1 << row)) == 0) bits &= rows_[row];
  }
  return bits;
}

}  // namespace nibblewire::spectrum48
