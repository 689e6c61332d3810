// SPDX-License-Identifier: GPL-3.0-or-later
// For benchmark programs: a Spectrum that sends one counted text and then
// takes bytes for as long as the server sends them, keeping none; it notes
// when the first one arrives.
#pragma once
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "port/port.h"
#include "spectrum_side/spectrum_handshake.h"

namespace nibblewire {

class ListingSpectrum final : public Port {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ListingSpectrum(std::string_view text = "") {
    std::vector<std::uint8_t> counted = {static_cast<std::uint8_t>(text.size() & 0xFF),
                                         static_cast<std::uint8_t>(text.size() >> 8)};
    counted.insert(counted.end(), text.begin(), text.end());
    spectrum_.Send(counted);
  }
  void WriteData(std::uint8_t value) override { data_ = value; }
  std::uint8_t ReadStatus() override {
    if (spectrum_.Finished()) spectrum_.Receive(1);
    const std::uint8_t status = spectrum_.Step(data_);
    if (!spectrum_.received().empty()) {
      if (bytes_taken_ == 0) first_byte_ = Clock::now();
      bytes_taken_ += spectrum_.TakeReceived().size();
    }
    return status;
  }
  Clock::time_point first_byte() const { return first_byte_; }
  std::size_t bytes_taken() const { return bytes_taken_; }

 private:
  SpectrumHandshake spectrum_;
  std::uint8_t data_ = 0;
  std::size_t bytes_taken_ = 0;
  Clock::time_point first_byte_;
};

}  // namespace nibblewire
