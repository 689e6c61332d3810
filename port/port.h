// SPDX-License-Identifier: GPL-3.0-or-later
// The printer port as the link sees it: the data register written, the status
// register read. Backends: the real port through ppdev or direct I/O, the
// virtual cable file, and Spectrums simulated in-process for tests.
#pragma once
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

namespace nibblewire {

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

  // One nibble each way by the four-bit handshake over the lines above
  // (port_handshake.cpp): the only path by which the link moves its bytes.
  // TakeNibble waits for the Spectrum's strobe 0, echoes its nibble with the
  // PC strobe set until it shows strobe 1, and returns the nibble (0-15).
  // GiveNibble shows the nibble until the Spectrum echoes it with strobe 0,
  // then sets the PC strobe until it shows strobe 1. An in-process Spectrum
  // that deals in whole nibbles (a fuzz run's, where the status reads of
  // every nibble would cost more than the server's work) overrides both and
  // the link still decides which nibbles make a byte.
  virtual std::uint8_t TakeNibble();
  virtual void GiveNibble(std::uint8_t nibble);
};

// A port that cannot be reached, with the reason a person reads:
// "cannot reach the printer port at 0x378: permission denied on /dev/parport0".
class PortUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace nibblewire
