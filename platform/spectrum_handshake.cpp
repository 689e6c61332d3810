#include "platform/spectrum_handshake.h"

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

}  // namespace nibblewire
