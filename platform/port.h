// The printer port as the link sees it: the data register written, the status
// register read. Backends: the real port through ppdev or direct I/O, the
// virtual cable file, and Spectrums simulated in-process for tests.
#pragma once
#include <chrono>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>

namespace nibblewire {

// The far side of a port that deals in whole bytes instead of the handshake:
// an in-process Spectrum for fuzz runs, where the status reads of every
// nibble would cost more than the server's work. The link still decides
// which nibbles make a byte; it only skips the reads and echoes.
class NibbleChannel {
 public:
  virtual ~NibbleChannel() = default;
  // The next nibble (0-15) the Spectrum presents.
  virtual std::uint8_t TakeNibble() = 0;
  // Whole bytes the Spectrum presents, each its high nibble and then its low.
  virtual void TakeBytes(std::span<std::uint8_t> bytes) {
    for (std::uint8_t& value : bytes) {
      const std::uint8_t high = TakeNibble();
      value = static_cast<std::uint8_t>(high << 4 | TakeNibble());
    }
  }
  // A byte the Spectrum takes whole.
  virtual void GiveByte(std::uint8_t value) = 0;
  // A run of bytes the Spectrum takes whole, one after another.
  virtual void GiveBytes(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t value : bytes) GiveByte(value);
  }
};

class Port {
 public:
  virtual ~Port() = default;
  // Bits 0-3 the PC's nibble, bit 4 the PC's strobe; bits 5-7 always 0.
  virtual void WriteData(std::uint8_t value) = 0;
  // Bits 3-6 the Spectrum's nibble, bit 7 its strobe (Busy, inverted by the
  // port); bits 0-2 mean nothing.
  virtual std::uint8_t ReadStatus() = 0;
  // Called between polls once a wait of the link has lasted a while, with
  // the status the last poll read: lets the processor rest briefly, short
  // enough that the answer to a Spectrum's change still comes within a
  // millisecond. A backend that can be told of the Spectrum's next change
  // may wait for it instead.
  virtual void Pause(std::uint8_t /*status*/) { std::this_thread::sleep_for(std::chrono::microseconds(500)); }
  // The channel a port moves nibbles by without the handshake; none for a
  // port with a real or simulated cable behind it.
  virtual NibbleChannel* Channel() { return nullptr; }
};

// A port that cannot be reached, with the reason a person reads:
// "cannot reach the printer port at 0x378: permission denied on /dev/parport0".
class PortUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace nibblewire
