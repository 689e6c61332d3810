// SPDX-License-Identifier: GPL-3.0-or-later
// The Spectrum side of a fuzz run: plays a script of bytes to send and counts
// to take, as SimulatedSpectrum does, and throws LinkStalled at the script's
// end. Unlike the tests' Spectrum it also gives up on a handshake that cannot
// go on (the server sending while the script sends too), so that no input can
// hang a target: an instant Spectrum never leaves the server polling one
// unchanged pair of register values for long. Long runs to take are handed to
// the handshake a piece at a time, so that a whole snapshot delivery costs a
// few script steps rather than one per byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "port/port.h"
#include "spectrum_side/simulated_spectrum.h"
#include "spectrum_side/spectrum_handshake.h"

namespace nibblewire::fuzz {

class HandshakeSpectrum final : public Port {
 public:
  // Status reads that may pass with the data register and the status both
  // unchanged before the link counts as stuck.
  static constexpr int kStuckReads = 4096;

  // A Spectrum idle again with an empty script, for the next request.
  void NewExchange();
  void Send(std::span<const std::uint8_t> bytes);
  void Send(std::uint8_t byte) { Send(std::span<const std::uint8_t>(&byte, 1)); }
  void SendCount(std::uint16_t count);  // low byte first
  void Receive(std::size_t count);

  bool Finished() const { return handshake_.Finished() && pending_.empty(); }
  const std::vector<std::uint8_t>& received() const { return handshake_.received(); }
  std::size_t bytes_sent() const { return handshake_.bytes_sent(); }
  // Whether the last LinkStalled came from a stuck handshake rather than
  // from the end of the script.
  bool stuck() const { return stuck_; }

  void WriteData(std::uint8_t value) override { data_ = value; }
  std::uint8_t ReadStatus() override;

 private:
  struct Piece {
    std::vector<std::uint8_t> bytes;  // to send; empty for a run to take
    std::size_t to_take = 0;
  };
  SpectrumHandshake handshake_;
  std::deque<Piece> pending_;  // what the handshake has not been given yet
  std::uint8_t data_ = 0;
  std::uint8_t last_data_ = 0;
  std::uint8_t last_status_ = 0;
  int unchanged_ = 0;
  bool stuck_ = false;
};

}  // namespace nibblewire::fuzz
