// SPDX-License-Identifier: GPL-3.0-or-later
// The Spectrum side of a fuzz run at the level of whole bytes: plays a script
// of bytes to send and counts to take nibble by nibble, overriding the
// port's handshake so that the link polls no status register, and throws LinkStalled where the cable
// would stall: at the script's end, when the server takes while the script
// takes, and when it sends while the script sends. The handshake itself is
// under fuzz in receive_text_fuzz, with the HandshakeSpectrum.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "port/port.h"

namespace nibblewire::fuzz {

class FuzzSpectrum final : public Port {
 public:
  // A Spectrum idle again with an empty script, for the next request.
  void NewExchange();
  void Send(std::span<const std::uint8_t> bytes);
  void Send(std::uint8_t byte) { Send(std::span<const std::uint8_t>(&byte, 1)); }
  void SendCount(std::uint16_t count);  // low byte first
  void Receive(std::size_t count);

  bool Finished() const { return pending_.empty(); }
  const std::vector<std::uint8_t>& received() const { return received_; }

  void WriteData(std::uint8_t /*value*/) override {}
  std::uint8_t ReadStatus() override;
  std::uint8_t TakeNibble() override;
  void GiveNibble(std::uint8_t nibble) override;

 private:
  struct Piece {
    std::vector<std::uint8_t> bytes;  // to send; empty for a run to take
    std::size_t to_take = 0;
    std::size_t nibbles_sent = 0;
  };
  std::deque<Piece> pending_;
  std::vector<std::uint8_t> received_;
  int high_given_ = -1;  // the high nibble of a byte being given, until its low one
};

}  // namespace nibblewire::fuzz
