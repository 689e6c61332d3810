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

// Every wait of the handshake polls without pause for its first 50 ms: a
// Spectrum in a transfer answers within microseconds, and its recovery counts
// on a quick echo after an exchange. A wait that lasts longer has no Spectrum
// behind it for now (one idle between requests, its user at a scroll? prompt,
// or no cable at all: unplugged, the Busy line floats high and reads as
// strobe 0 with nibble 15 in the middle of a byte), so from then on it pauses
// between polls (Port::Pause) and costs next to no processor time. A
// Spectrum that is there at the first read costs that one read.
constexpr auto kSpin = std::chrono::milliseconds(50);
// The clock is read once every so many polls, so that the tight loop stays
// a loop of port accesses; the 50 ms run from the first of those reads.
constexpr unsigned kPollsBetweenClockReads = 256;

class Patience {
 public:
  explicit Patience(Port& port) : port_(port) {}
  // After each poll that did not show what the wait needs, with its status.
  void Missed(std::uint8_t status) {
    if (resting_) {
      port_.Pause(status);
      return;
    }
    if (++polls_ % kPollsBetweenClockReads != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (polls_ == kPollsBetweenClockReads) {
      spin_end_ = now + kSpin;
    } else {
      resting_ = now > spin_end_;
    }
  }

 private:
  Port& port_;
  unsigned polls_ = 0;
  bool resting_ = false;
  std::chrono::steady_clock::time_point spin_end_;
};

// The rest of a wait whose first poll missed: poll(status) makes the step's
// writes and reads the status again, until done(status). Kept out of line,
// so that a wait met at once costs its one poll and nothing more.
template <typename Poll, typename Done>
[[gnu::noinline]] std::uint8_t PollUntil(Port& port, std::uint8_t status, Poll poll, Done done) {
  Patience patience(port);
  do {
    patience.Missed(status);
    status = poll(status);
  } while (!done(status));
  return status;
}

constexpr bool ShowsStrobe0(std::uint8_t status) { return !StrobeSet(status); }

// The echo of the nibble each strobe-0 read shows, with the PC strobe set.
std::uint8_t Echo(Port& port, std::uint8_t status) {
  const std::uint8_t nibble = SpectrumNibble(status);
  port.WriteData(nibble + kPcStrobe);
  return nibble;
}

// The rest of an echo whose first read still showed strobe 0: the nibble
// of the last strobe-0 read once a read shows strobe 1.
[[gnu::noinline]] std::uint8_t EchoUntilTaken(Port& port, std::uint8_t status) {
  Patience patience(port);
  for (;;) {
    patience.Missed(status);
    const std::uint8_t nibble = Echo(port, status);
    status = port.ReadStatus();
    if (StrobeSet(status)) return nibble;
  }
}

// Waits for the Spectrum's strobe 0, then echoes its nibble with the PC
// strobe set, taking the nibble anew from every read that still shows strobe
// 0, until a read shows strobe 1. Returns the nibble of the last strobe-0 read.
[[gnu::always_inline]] inline std::uint8_t TakeNibble(Port& port) {
  std::uint8_t status = port.ReadStatus();
  if (StrobeSet(status)) {
    status = PollUntil(port, status, [&port](std::uint8_t) { return port.ReadStatus(); }, ShowsStrobe0);
  }
  const std::uint8_t nibble = Echo(port, status);
  status = port.ReadStatus();
  return StrobeSet(status) ? nibble : EchoUntilTaken(port, status);
}

// Shows the nibble, strobe clear, until the Spectrum echoes it with strobe
// 0; then sets the strobe until the Spectrum shows strobe 1. The register is
// written again before every read, as the real port's lines are driven.
[[gnu::always_inline]] inline void GiveNibble(Port& port, std::uint8_t nibble) {
  const auto show = [&port, nibble](std::uint8_t) {
    port.WriteData(nibble);
    return port.ReadStatus();
  };
  const auto echoed = [nibble](std::uint8_t status) { return (status >> 3) == nibble; };
  std::uint8_t status = show(0);
  if (!echoed(status)) PollUntil(port, status, show, echoed);
  const auto strobe = [&port, nibble](std::uint8_t) {
    port.WriteData(nibble + kPcStrobe);
    return port.ReadStatus();
  };
  status = strobe(0);
  if (!StrobeSet(status)) PollUntil(port, status, strobe, StrobeSet);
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
      high = TakeNibble(port);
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
