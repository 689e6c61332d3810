// SPDX-License-Identifier: GPL-3.0-or-later
// The 48K keyboard: forty keys in eight half-rows of five. A read of port
// 0xFE with high address bit n low gives half-row n in bits 0-4, a pressed
// key as 0; several low address bits give the AND of their half-rows.
//
//   row  address   bit 0     1        2  3  4
//    0   0xFEFE    CAPS      Z        X  C  V
//    1   0xFDFE    A         S        D  F  G
//    2   0xFBFE    Q         W        E  R  T
//    3   0xF7FE    1         2        3  4  5
//    4   0xEFFE    0         9        8  7  6
//    5   0xDFFE    P         O        I  U  Y
//    6   0xBFFE    ENTER     L        K  J  H
//    7   0x7FFE    SPACE     SYMBOL   M  N  B
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace nibblewire::spectrum48 {

struct Key {
  std::uint8_t row;
  std::uint8_t bit;
  friend bool operator==(Key, Key) = default;
};

inline constexpr Key kCapsShift{0, 0};
inline constexpr Key kSymbolShift{7, 1};
inline constexpr Key kEnter{6, 0};
inline constexpr Key kSpace{7, 0};

// The key that carries a letter (either case), a digit, or one of the names
// CAPS, SYMBOL, ENTER, SPACE (upper case).
std::optional<Key> KeyNamed(std::string_view name);

// Keys held together, pressed and released as one.
using Chord = std::vector<Key>;

class KeyMatrix {
 public:
  void Press(Key key) { rows_[key.row] = static_cast<std::uint8_t>(rows_[key.row] & ~(1u << key.bit)); }
  void Release(Key key) { rows_[key.row] = static_cast<std::uint8_t>(rows_[key.row] | 1u << key.bit); }
  void Press(const Chord& chord) {
    for (Key key : chord) Press(key);
  }
  void ReleaseAll() { rows_.fill(0x1F); }
  bool AnyPressed() const;
  // Bits 0-4 of a read of port 0xFE whose high address byte is high_byte.
  std::uint8_t Read(std::uint8_t high_byte) const;

 private:
  std::array<std::uint8_t, 8> rows_{0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};
};

}  // namespace nibblewire::spectrum48
