#include "link/nibble_link.h"

#include <chrono>
#include <cstring>

namespace nibblewire {
namespace {

constexpr std::uint8_t kPcStrobe = 16;
constexpr std::uint8_t kSpectrumStrobe = 0x80;
constexpr std::uint8_t kWaitingNibble = 8;  // shown while a byte is awaited

constexpr bool StrobeSet(std::uint8_t status) { return (status & kSpectrumStrobe) != 0; }
constexpr std::uint8_t SpectrumNibble(std::uint8_t status) { return (status >> 3) & 0x0F; }

enum class Wait { Tight, MaySleep };

// Waiting for a letter: polls without pause for a while, as the Spectrum
// usually answers at once and its recovery counts on a quick echo after an
// exchange, then pauses between polls (Port::Pause), so that an idle server
// costs next to no processor time. A Spectrum that is there at the first
// read costs that one read, as in a tight loop.
constexpr auto kIdleSpin = std::chrono::milliseconds(50);
constexpr unsigned kPollsBetweenClockReads = 256;

std::uint8_t AwaitStrobe0(Port& port, Wait wait) {
  std::uint8_t status = port.ReadStatus();
  if (wait == Wait::Tight) {
    while (StrobeSet(status)) status = port.ReadStatus();
    return status;
  }
  const auto spin_end = std::chrono::steady_clock::now() + kIdleSpin;
  bool sleeping = false;
  for (unsigned polls = 1; StrobeSet(status); ++polls) {
    if (sleeping) {
      port.Pause();
    } else if (polls % kPollsBetweenClockReads == 0) {
      sleeping = std::chrono::steady_clock::now() > spin_end;
    }
    status = port.ReadStatus();
  }
  return status;
}

// Waits for the Spectrum's strobe 0, then echoes its nibble with the PC
// strobe set, taking the nibble anew from every read that still shows strobe
// 0, until a read shows strobe 1. Returns the nibble of the last strobe-0 read.
std::uint8_t TakeNibble(Port& port, Wait wait = Wait::Tight) {
  std::uint8_t status = AwaitStrobe0(port, wait);
  std::uint8_t nibble;
  do {
    nibble = SpectrumNibble(status);
    port.WriteData(nibble + kPcStrobe);
    status = port.ReadStatus();
  } while (!StrobeSet(status));
  return nibble;
}

// Shows the nibble, strobe clear, until the Spectrum echoes it with strobe
// 0; then sets the strobe until the Spectrum shows strobe 1. The register is
// written again before every read, as the real port's lines are driven.
void GiveNibble(Port& port, std::uint8_t nibble) {
  do {
    port.WriteData(nibble);
  } while ((port.ReadStatus() >> 3) != nibble);
  do {
    port.WriteData(nibble + kPcStrobe);
  } while (!StrobeSet(port.ReadStatus()));
}

}  // namespace

std::uint16_t SelectLinkPort(const char* first_argument) {
  if (first_argument == nullptr) return kDefaultLinkPort;
  if (std::strcmp(first_argument, "2") == 0) return 0x278;
  if (std::strcmp(first_argument, "3") == 0) return 0x3E8;
  if (std::strcmp(first_argument, "4") == 0) return 0x2E8;
  return kDefaultLinkPort;
}

std::uint8_t ReceiveByte(Port& port, ReceiveMode mode) {
  NibbleChannel* const channel = port.Channel();
  std::uint8_t high;
  for (;;) {
    if (channel != nullptr) {
      high = channel->TakeNibble();
    } else {
      port.WriteData(kWaitingNibble);
      // Only a letter is awaited at leisure: inside a transfer every wait is tight.
      high = TakeNibble(port, mode == ReceiveMode::CommandMode ? Wait::MaySleep : Wait::Tight);
    }
    if (mode == ReceiveMode::DataMode || high < 8) break;
    // A high nibble of 8 or more is no command letter: drop it whole and
    // take the next nibble the Spectrum presents as a new high nibble.
  }
  if (channel != nullptr) return static_cast<std::uint8_t>(high << 4 | channel->TakeNibble());
  port.WriteData(high);
  const std::uint8_t low = TakeNibble(port);
  port.WriteData(low);
  return static_cast<std::uint8_t>(high << 4 | low);
}

void SendByte(Port& port, std::uint8_t value) {
  if (NibbleChannel* const channel = port.Channel()) {
    channel->GiveByte(value);
    return;
  }
  const std::uint8_t high = value >> 4;
  const std::uint8_t low = value & 0x0F;
  GiveNibble(port, high);
  GiveNibble(port, low);
  port.WriteData(low);
}

void ReceiveBytes(Port& port, std::span<std::uint8_t> bytes) {
  if (NibbleChannel* const channel = port.Channel()) {
    channel->TakeBytes(bytes);
    return;
  }
  for (std::uint8_t& value : bytes) value = ReceiveByte(port, ReceiveMode::DataMode);
}

void SendBytes(Port& port, std::span<const std::uint8_t> bytes) {
  if (NibbleChannel* const channel = port.Channel()) {
    channel->GiveBytes(bytes);
    return;
  }
  for (const std::uint8_t value : bytes) SendByte(port, value);
}

}  // namespace nibblewire
