// SPDX-License-Identifier: GPL-3.0-or-later
// A PC inside the emulated interface that plays the server's half of the
// nibble handshake and answers at once: every OUT to the port is met, before
// the next instruction, by everything the PC side would do in reply. With it
// a run measures the Spectrum program's own cost per byte, not the server's.
//
// The PC side, as the server's link plays it:
//   taking a byte:  show nibble 8 (strobe clear); for each nibble wait for
//                   the Spectrum's strobe 0, echo its nibble with the PC
//                   strobe set until the Spectrum shows strobe 1; between the
//                   nibbles show the high nibble, after them the low one;
//   giving a byte:  for each nibble show it (strobe clear) until the Spectrum
//                   echoes it with strobe 0, then set the strobe until the
//                   Spectrum shows strobe 1; afterwards show the low nibble.
//
// The script is a queue of bytes to give and counts of bytes to take; when it
// has run out the lines stay as they are. A request letter is taken as the
// server waits for one: a high nibble of 8 or more is dropped and 8 shown
// again, so that the client's way back into step finds it waiting there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "machine/interface_lines.h"

namespace nibblewire::spectrum48 {

class ScriptedPeer final : public InterfaceLines {
 public:
  // Bytes the PC gives the Spectrum, after what is queued already.
  void Give(std::span<const std::uint8_t> bytes);
  // Bytes the PC takes from the Spectrum, after what is queued already.
  void Take(std::size_t count);
  // A request letter the PC takes, after what is queued already.
  void TakeLetter();

  std::uint8_t Read() override { return data_; }
  void Write(std::uint8_t latched) override;

  bool Finished() const { return script_.empty(); }
  const std::vector<std::uint8_t>& taken() const { return taken_; }
  // Whole bytes moved either way so far.
  std::size_t bytes_given() const { return bytes_given_; }
  std::size_t bytes_taken() const { return taken_.size(); }

 private:
  enum class Phase { Start, Wait, Strobed };
  struct Step {
    bool giving;
    std::uint8_t byte;
    bool letter = false;
  };
  void Advance();

  std::deque<Step> script_;
  std::vector<std::uint8_t> taken_;
  std::size_t bytes_given_ = 0;
  std::uint8_t status_ = StatusFor(0);  // the Spectrum's latched lines as the PC reads them
  std::uint8_t data_ = 0;               // the PC's data register
  Phase phase_ = Phase::Start;
  bool low_nibble_ = false;
  std::uint8_t high_taken_ = 0;
};

}  // namespace nibblewire::spectrum48
