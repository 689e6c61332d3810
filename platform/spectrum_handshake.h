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

}  // namespace nibblewire
