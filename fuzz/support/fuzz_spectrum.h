// The Spectrum side of a fuzz run at the level of whole bytes: plays a script
// of bytes to send and counts to take through the port's NibbleChannel, so
// that the link runs no handshake, and throws LinkStalled where the cable
// would stall: at the script's end, when the server takes while the script
// takes, and when it sends while the script sends. The handshake itself is
// under fuzz in receive_text_fuzz, with the HandshakeSpectrum.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "platform/port.h"

namespace nibblewire::fuzz {

class FuzzSpectrum final : public Port, public NibbleChannel {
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
  NibbleChannel* Channel() override { return this; }

  std::uint8_t TakeNibble() override;
  void TakeBytes(std::span<std::uint8_t> bytes) override;
  void GiveByte(std::uint8_t value) override;
  void GiveBytes(std::span<const std::uint8_t> bytes) override;

 private:
  struct Piece {
    std::vector<std::uint8_t> bytes;  // to send; empty for a run to take
    std::size_t to_take = 0;
    std::size_t nibbles_sent = 0;
  };
  std::deque<Piece> pending_;
  std::vector<std::uint8_t> received_;
};

}  // namespace nibblewire::fuzz
