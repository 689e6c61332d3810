// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/nibble_link.h"

#include <cstring>

namespace nibblewire {
namespace {

constexpr std::uint8_t kWaitingNibble = 8;  // shown while a byte is awaited

}  // namespace

std::uint16_t SelectLinkPort(const char* first_argument) {
  if (first_argument == nullptr) return kDefaultLinkPort;
  if (std::strcmp(first_argument, "2") == 0) return 0x278;
  if (std::strcmp(first_argument, "3") == 0) return 0x3E8;
  if (std::strcmp(first_argument, "4") == 0) return 0x2E8;
  return kDefaultLinkPort;
}

std::uint8_t ReceiveByte(Port& port, ReceiveMode mode) {
  std::uint8_t high;
  for (;;) {
    port.WriteData(kWaitingNibble);
    high = port.TakeNibble();
    if (mode == ReceiveMode::DataMode || high < 8) break;
    // A high nibble of 8 or more is no command letter: drop it whole and
    // take the next nibble the Spectrum presents as a new high nibble.
  }
  port.WriteData(high);
  const std::uint8_t low = port.TakeNibble();
  port.WriteData(low);
  return static_cast<std::uint8_t>(high << 4 | low);
}

void SendByte(Port& port, std::uint8_t value) {
  const std::uint8_t low = value & 0x0F;
  port.GiveNibble(value >> 4);
  port.GiveNibble(low);
  port.WriteData(low);
}

void ReceiveBytes(Port& port, std::span<std::uint8_t> bytes) {
  for (std::uint8_t& value : bytes) value = ReceiveByte(port, ReceiveMode::DataMode);
}

void SendBytes(Port& port, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t value : bytes) SendByte(port, value);
}

}  // namespace nibblewire
