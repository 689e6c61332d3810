// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/log_text.h"

namespace nibblewire {

// Escapes byte by byte with no regard to encoding, so an accented UTF-8 letter becomes several
// escapes.
std::string EscapeForLog(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    // As a signed char, 0xE9 would be negative and index before kHex; unsigned, it gives 14 and 9,
    // hence \xe9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte <= 0x7E) {
      text += c;
    } else {
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0x0F];
    }
  }
  return text;
}

}  // namespace nibblewire
