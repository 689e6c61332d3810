// SPDX-License-Identifier: GPL-3.0-or-later
// The four-bit handshake, nibble by nibble, as the PC plays it on the port's
// lines: each nibble is confirmed by the receiver's echo, and every wait polls
// until the Spectrum answers.
#include "port/port.h"

#include <chrono>

namespace nibblewire {
namespace {

constexpr std::uint8_t kPcStrobe = 16;
constexpr std::uint8_t kSpectrumStrobe = 0x80;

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

}  // namespace

// Waits for the Spectrum's strobe 0, then echoes its nibble with the PC
// strobe set, taking the nibble anew from every read that still shows strobe
// 0, until a read shows strobe 1. Returns the nibble of the last strobe-0 read.
std::uint8_t Port::TakeNibble() {
  Port& port = *this;
  std::uint8_t status = port.ReadStatus();
  if (StrobeSet(status)) {
    const auto read = [&port](std::uint8_t) { return port.ReadStatus(); };
    status = PollUntil(port, status, read, ShowsStrobe0);
  }
  const std::uint8_t nibble = Echo(port, status);
  status = port.ReadStatus();
  return StrobeSet(status) ? nibble : EchoUntilTaken(port, status);
}

// Shows the nibble, strobe clear, until the Spectrum echoes it with strobe
// 0; then sets the strobe until the Spectrum shows strobe 1. The register is
// written again before every read, as the real port's lines are driven.
void Port::GiveNibble(std::uint8_t nibble) {
  Port& port = *this;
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

}  // namespace nibblewire
