// SPDX-License-Identifier: GPL-3.0-or-later
// The Spectrum's half of the nibble handshake, as a machine that is stepped
// with what the PC's data register shows and answers with what the Spectrum's
// lines show on the status register. It plays a script of bytes to send and
// counts of bytes to take, in order, exactly as the client on a real Spectrum
// must behave:
//
//   sending a nibble n:   wait for the PC strobe clear, show n with strobe 0,
//                         wait for the PC strobe set with n echoed, strobe 1;
//   taking a nibble:      wait for the PC strobe clear, copy the PC's nibble
//                         with strobe 0 until the PC strobe is set, then take
//                         it and show strobe 1.
//
// The in-process simulated Spectrum steps it on every status read; the
// virtual Spectrum client steps it in a loop over the cable file.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace nibblewire {

class SpectrumHandshake {
 public:
  // Status register value of an idle Spectrum: strobe 1, as after each nibble.
  static constexpr std::uint8_t kIdleStatus = 0x80;

  void Send(std::span<const std::uint8_t> bytes);
  void Send(std::uint8_t byte) { Send(std::span<const std::uint8_t>(&byte, 1)); }
  void Receive(std::size_t count);

  // Advances as far as the data register lets it and returns the status.
  std::uint8_t Step(std::uint8_t data_register);
  std::uint8_t status() const { return status_; }

  // True when every step of the script is done.
  bool Finished() const { return script_.empty(); }
  // The bytes taken from the PC so far, in order.
  const std::vector<std::uint8_t>& received() const { return received_; }
  std::vector<std::uint8_t> TakeReceived();
  // Bytes sent and taken so far, for counting an exchange.
  std::size_t bytes_sent() const { return bytes_sent_; }

 private:
  enum class Phase { WaitStrobeClear, Present };
  struct Step_ {
    bool sending;
    std::uint8_t byte;  // the byte to send, or unused when taking
  };
  std::deque<Step_> script_;
  std::vector<std::uint8_t> received_;
  std::size_t bytes_sent_ = 0;
  std::uint8_t status_ = kIdleStatus;
  Phase phase_ = Phase::WaitStrobeClear;
  bool low_nibble_ = false;         // the high nibble of the current byte is done
  std::uint8_t taken_high_ = 0;     // the high nibble taken, while taking a byte
};

// The Spectrum side's way back into step with a server in any state: it
// ends with the server waiting for a letter, whatever exchange a dead or
// interrupted Spectrum side left it in. A server waiting for a letter drops
// a high nibble of 8 or more and shows 8 again; that makes a safe probe.
//
//   0. strobe 1; drops = 0; quick = 0; nothing exchanged yet.
//   1. wait until the PC strobe is clear and its lines have held still for
//      the settling time; P = the PC's nibble. (The PC shows the low nibble
//      of a byte once after it, on its way to what it does next.)
//   2. P == 8 and quick > 0: quick - 1; take the 8 as in 4, without a probe.
//   3. P == 8 otherwise: probe: show 15 with strobe 0, for up to T (the long
//      T until a first nibble has been exchanged: the server may sleep
//      between its polls while it waits for a letter; the short T after).
//      a. the PC sets its strobe (it took 15): strobe 1; wait for the PC
//         strobe clear; if the PC shows 8, drops + 1 and at 2 stop (a letter
//         is awaited), else drops = 0. quick = 0. Go to 1.
//      b. no answer: the PC is sending the nibble 8: take it as in 4;
//         quick = 4.
//   4. P != 8: the PC sends P, or it took P as the high nibble of a byte
//      from the Spectrum side that went before and waits for the low one.
//      For the first nibble exchanged only, tell which: show 1 (9 when P is
//      1) with strobe 0 for up to the short T; if the PC sets its strobe, it
//      took that as the low nibble: strobe 1, quick = 0, go to 1. Otherwise,
//      and for every later P: take P: show it with strobe 0, following the
//      PC's nibble while its strobe is clear, until the PC sets its strobe;
//      then strobe 1; drops = 0; quick = 4, or 0 when the step before was a
//      taken probe (the PC may be taking data, and its 15 is the probe's).
//      Go to 1.
//
// Two drops in a row happen only while the server waits for a letter: in
// every other receive a taken high nibble shows as 15. A server that was
// sending drains its block into the Spectrum side, which drops it; one that
// was taking a count or text gets 0xFF bytes (for S a count of 65535: taken
// whole and stored nowhere). A byte whose high nibble it had already taken
// is completed with the low nibble 1 (or 9): a name gets a character that
// every name may hold ("!", "1", "A", ...) and a letter is none of the
// requests. quick lets the nibbles 8 of a block being drained go through
// without the wait T: after a nibble that the PC sent, an 8 is taken at
// once, which costs nothing when the server in fact waits for a letter (it
// drops the 8), and the probe comes after at most four.
class SpectrumRecovery {
 public:
  struct Times {
    // Before any exchange: well above the slowest poll of an idle server.
    std::chrono::nanoseconds long_probe = std::chrono::milliseconds(100);
    // After one: the server polls without sleeping (it spins a while
    // before it sleeps, longer than this).
    std::chrono::nanoseconds short_probe = std::chrono::milliseconds(10);
    // Longer than the PC takes from one write of its register to the next.
    std::chrono::nanoseconds settle = std::chrono::microseconds(2);
  };

  SpectrumRecovery() = default;
  explicit SpectrumRecovery(Times times) : times_(times) {}

  // Advances as far as the data register lets it at the time now (any
  // steady count of nanoseconds) and returns the status to show.
  std::uint8_t Step(std::uint8_t data_register, std::chrono::nanoseconds now);
  bool Finished() const { return finished_; }
  // Nibbles exchanged so far, probes among them (for progress and tests).
  std::size_t nibbles() const { return nibbles_; }
  std::size_t probes() const { return probes_; }
  const Times& times() const { return times_; }

 private:
  static constexpr int kQuickEights = 4;
  enum class Phase { WaitStrobeClear, Probe, FirstProbe, Take, WaitStrobeClearAfterProbe };
  void Show(std::uint8_t nibble, Phase phase, std::chrono::nanoseconds now);
  Times times_;
  Phase phase_ = Phase::WaitStrobeClear;
  std::chrono::nanoseconds phase_start_{};
  std::uint8_t settling_ = 0xFF;  // the register value being watched, none at first
  std::chrono::nanoseconds settle_start_{};
  std::uint8_t status_ = SpectrumHandshake::kIdleStatus;
  std::uint8_t shown_ = 0;  // the nibble on the lines while strobe 0
  int drops_ = 0;
  int quick_ = 0;
  bool after_taken_probe_ = false;
  bool finished_ = false;
  std::size_t nibbles_ = 0;
  std::size_t probes_ = 0;
};

}  // namespace nibblewire
