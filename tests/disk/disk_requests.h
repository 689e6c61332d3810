// The Spectrum's side of the C and D requests for the in-process disk tests:
// a counted text as the Spectrum sends it, and the bytes taken as a string.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "support/tap_builder.h"

namespace nibblewire::testing {

// Count, low byte first, then the characters.
inline Bytes CountedText(std::string_view text) {
  Bytes bytes = {static_cast<std::uint8_t>(text.size() & 0xFF), static_cast<std::uint8_t>(text.size() >> 8)};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

inline std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace nibblewire::testing
