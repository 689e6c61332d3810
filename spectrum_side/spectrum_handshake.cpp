// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum_side/spectrum_handshake.h"

namespace nibblewire {
namespace {
constexpr std::uint8_t kPcStrobe = 0x10;
constexpr std::uint8_t kSpectrumStrobe = 0x80;
constexpr std::uint8_t Lines(std::uint8_t nibble) { return static_cast<std::uint8_t>(nibble << 3); }
}  // namespace

void SpectrumHandshake::Send(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) script_.push_back({true, byte});
}

void SpectrumHandshake::Receive(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) script_.push_back({false, 0});
}

std::vector<std::uint8_t> SpectrumHandshake::TakeReceived() {
  std::vector<std::uint8_t> taken;
  taken.swap(received_);
  return taken;
}

std::uint8_t SpectrumHandshake::Step(std::uint8_t data_register) {
  const bool pc_strobe = (data_register & kPcStrobe) != 0;
  const std::uint8_t pc_nibble = data_register & 0x0F;
  // Each pass either finishes a nibble and goes on to the next, whose first
  // wait may already be met, or stops because it waits for the PC.
  while (!script_.empty()) {
    const Step_ step = script_.front();
    if (phase_ == Phase::WaitStrobeClear) {
      if (pc_strobe) return status_;
      phase_ = Phase::Present;
    }
    if (step.sending) {
      const std::uint8_t nibble = low_nibble_ ? (step.byte & 0x0F) : (step.byte >> 4);
      if (!(pc_strobe && pc_nibble == nibble)) {
        status_ = Lines(nibble);  // strobe 0: the nibble is on the lines
        return status_;
      }
      status_ = kSpectrumStrobe | Lines(nibble);
    } else {
      if (!pc_strobe) {
        status_ = Lines(pc_nibble);  // the echo follows the PC's lines
        return status_;
      }
      status_ = kSpectrumStrobe | Lines(pc_nibble);
      if (!low_nibble_) {
        taken_high_ = pc_nibble;
      } else {
        received_.push_back(static_cast<std::uint8_t>(taken_high_ << 4 | pc_nibble));
      }
    }
    phase_ = Phase::WaitStrobeClear;
    if (low_nibble_) {
      if (step.sending) ++bytes_sent_;
      script_.pop_front();
    }
    low_nibble_ = !low_nibble_;
  }
  return status_;
}

void SpectrumRecovery::Show(std::uint8_t nibble, Phase phase, std::chrono::nanoseconds now) {
  shown_ = nibble;
  status_ = Lines(nibble);
  phase_ = phase;
  phase_start_ = now;
}

std::uint8_t SpectrumRecovery::Step(std::uint8_t data_register, std::chrono::nanoseconds now) {
  constexpr std::uint8_t kProbe = 15;
  constexpr std::uint8_t kWaiting = 8;  // what the PC shows while it awaits a byte
  const bool pc_strobe = (data_register & kPcStrobe) != 0;
  const std::uint8_t pc_nibble = data_register & 0x0F;
  while (!finished_) {
    switch (phase_) {
      case Phase::WaitStrobeClear: {
        if (pc_strobe) return status_;
        if (data_register != settling_) {
          settling_ = data_register;
          settle_start_ = now;
        }
        if (now - settle_start_ < times_.settle) return status_;
        settling_ = 0xFF;
        if (pc_nibble == kWaiting && quick_ > 0) {
          --quick_;
          Show(kWaiting, Phase::Take, now);
        } else if (pc_nibble == kWaiting) {
          ++probes_;
          Show(kProbe, Phase::Probe, now);
        } else if (nibbles_ == 0) {
          ++probes_;
          Show(pc_nibble == 1 ? 9 : 1, Phase::FirstProbe, now);
        } else {
          quick_ = after_taken_probe_ ? 0 : kQuickEights;
          Show(pc_nibble, Phase::Take, now);
        }
        return status_;
      }
      case Phase::Probe:
      case Phase::FirstProbe: {
        if (pc_strobe) {
          status_ = kSpectrumStrobe | Lines(shown_);
          ++nibbles_;
          if (phase_ == Phase::FirstProbe) {
            quick_ = 0;
            drops_ = 0;
            after_taken_probe_ = false;
            phase_ = Phase::WaitStrobeClear;
            return status_;
          }
          phase_ = Phase::WaitStrobeClearAfterProbe;
          return status_;
        }
        // Before any exchange a server that waits for a letter may sleep
        // between its polls; one that waits for a low nibble never does.
        const bool may_sleep = phase_ == Phase::Probe && nibbles_ == 0;
        if (now - phase_start_ < (may_sleep ? times_.long_probe : times_.short_probe)) return status_;
        // Not taken: the PC is sending the nibble it shows.
        quick_ = kQuickEights;
        Show(pc_nibble, Phase::Take, now);
        return status_;
      }
      case Phase::WaitStrobeClearAfterProbe:
        if (pc_strobe) return status_;
        drops_ = pc_nibble == kWaiting ? drops_ + 1 : 0;
        quick_ = 0;
        after_taken_probe_ = true;
        phase_ = Phase::WaitStrobeClear;
        if (drops_ == 2) finished_ = true;
        break;
      case Phase::Take:
        // The lines follow the PC's while its strobe is clear, as in any
        // receive, so that a nibble read as the PC moved on gives way to the
        // one it now sends.
        if (!pc_strobe) {
          shown_ = pc_nibble;
          status_ = Lines(shown_);
          return status_;
        }
        status_ = kSpectrumStrobe | Lines(shown_);
        ++nibbles_;
        drops_ = 0;
        after_taken_probe_ = false;
        phase_ = Phase::WaitStrobeClear;
        break;
    }
  }
  return status_;
}

}  // namespace nibblewire
