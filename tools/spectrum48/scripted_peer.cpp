// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/spectrum48/scripted_peer.h"

namespace nibblewire::spectrum48 {
namespace {
constexpr std::uint8_t kPcStrobe = 0x10;
constexpr std::uint8_t kWaitingNibble = 8;
// True for status bit 7 set, which StatusFor gives when the latched D4 is 0: 0x00 reads as 0x80,
// 0x10 as 0x00.
constexpr bool SpectrumStrobe(std::uint8_t status) { return (status & 0x80) != 0; }
constexpr std::uint8_t SpectrumNibble(std::uint8_t status) { return (status >> 3) & 0x0F; }
}  // namespace

void ScriptedPeer::Give(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) script_.push_back({true, byte});
  // Runs at once, so that the first nibble already stands on the lines if the Spectrum reads
  // before it writes.
  Advance();
}

void ScriptedPeer::Take(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) script_.push_back({false, 0});
  Advance();
}

void ScriptedPeer::TakeLetter() {
  script_.push_back({false, 0, true});
  Advance();
}

void ScriptedPeer::Write(std::uint8_t latched) {
  status_ = StatusFor(latched);
  Advance();
}

// Each pass of the loop either ends a nibble and goes on, or returns because
// the PC waits for the Spectrum's lines to change.
void ScriptedPeer::Advance() {
  while (!script_.empty()) {
    const Step step = script_.front();
    if (step.giving) {
      const std::uint8_t nibble = low_nibble_ ? (step.byte & 0x0F) : (step.byte >> 4);
      if (phase_ == Phase::Start) {
        data_ = nibble;
        phase_ = Phase::Wait;
      }
      if (phase_ == Phase::Wait) {
        // For the byte 0x5A the high nibble 5 waits here until the Spectrum latches 0x15, which
        // reads as status 0x28.
        if (SpectrumStrobe(status_) || SpectrumNibble(status_) != nibble) return;
        data_ = nibble | kPcStrobe;
        phase_ = Phase::Strobed;
      }
      if (!SpectrumStrobe(status_)) return;
      if (low_nibble_) {
        data_ = nibble;
        ++bytes_given_;
      }
    } else {
      if (phase_ == Phase::Start) {
        // Before the low nibble the high one is shown, which tells the Spectrum what was taken.
        data_ = low_nibble_ ? high_taken_ : kWaitingNibble;
        phase_ = Phase::Wait;
      }
      if (phase_ == Phase::Wait) {
        if (SpectrumStrobe(status_)) return;
        phase_ = Phase::Strobed;
      }
      if (!SpectrumStrobe(status_)) {
        data_ = SpectrumNibble(status_) | kPcStrobe;  // the echo follows the Spectrum's lines
        return;
      }
      // The nibble is taken from the last echo, not from the present status, whose nibble may have
      // changed along with the strobe.
      const std::uint8_t nibble = data_ & 0x0F;
      // The letter 'L', 0x4C, has the high nibble 4 and passes; 0x8 to 0xF is dropped. low_nibble_
      // stays false and the step stays queued, so the next pass shows 8.
      if (!low_nibble_ && step.letter && nibble >= kWaitingNibble) {
        phase_ = Phase::Start;  // dropped whole: 8 again
        continue;
      }
      if (!low_nibble_) {
        high_taken_ = nibble;
      } else {
        // 4 and then 0xC join to 0x4C.
        taken_.push_back(static_cast<std::uint8_t>(high_taken_ << 4 | nibble));
        data_ = nibble;
      }
    }
    phase_ = Phase::Start;
    // A step covers two nibbles, so it leaves the queue only after the low one; Finished therefore
    // stays false in the middle of a byte.
    if (low_nibble_) script_.pop_front();
    low_nibble_ = !low_nibble_;
  }
}

}  // namespace nibblewire::spectrum48
