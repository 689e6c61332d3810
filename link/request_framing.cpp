// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/request_framing.h"

#include "link/nibble_link.h"

namespace nibblewire {

// Breaks counts and texts into single-byte transfers over the nibble link. ReceiveText takes its
// length through ReceiveCount, so low byte, high byte and characters must follow each other on the
// link in that order.
std::uint16_t ReceiveCount(Port& port) {
  const std::uint8_t low = ReceiveByte(port, ReceiveMode::DataMode);
  const std::uint8_t high = ReceiveByte(port, ReceiveMode::DataMode);
  return static_cast<std::uint16_t>(low + 256 * high);
}

char UpperCaseLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void ReceiveText(Port& port, std::string& target, LetterCase letter_case) {
  target.clear();
  const std::uint16_t count = ReceiveCount(port);
  for (std::uint32_t i = 0; i < count; ++i) {
    char c = static_cast<char>(ReceiveByte(port, ReceiveMode::DataMode));
    if (letter_case == LetterCase::UpperCase) c = UpperCaseLetter(c);
    if (target.size() < kMaxTextLength) target.push_back(c);
  }
}

void SendText(Port& port, std::string_view text) {
  for (char c : text) SendByte(port, static_cast<std::uint8_t>(c));
}

void AppendText(std::string& target, std::string_view tail) {
  if (target.size() >= kMaxTextLength) return;
  // The early return above keeps this subtraction from wrapping below zero. With 250 characters
  // held, a tail of 10 adds 5.
  target.append(tail.substr(0, kMaxTextLength - target.size()));
}

}  // namespace nibblewire
