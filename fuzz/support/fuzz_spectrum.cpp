// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/support/fuzz_spectrum.h"

#include "spectrum_side/simulated_spectrum.h"

namespace nibblewire::fuzz {

void FuzzSpectrum::NewExchange() {
  pending_.clear();
  received_.clear();
  high_given_ = -1;
}

void FuzzSpectrum::Send(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (!pending_.empty() && !pending_.back().bytes.empty()) {
    pending_.back().bytes.insert(pending_.back().bytes.end(), bytes.begin(), bytes.end());
  } else {
    pending_.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.end()), 0, 0});
  }
}

void FuzzSpectrum::SendCount(std::uint16_t count) {
  const std::uint8_t bytes[] = {static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(count >> 8)};
  Send(bytes);
}

void FuzzSpectrum::Receive(std::size_t count) {
  if (count == 0) return;
  if (!pending_.empty() && pending_.back().bytes.empty()) {
    pending_.back().to_take += count;
  } else {
    pending_.push_back({{}, count, 0});
  }
}

// Only the nibbles of the link's bytes may reach the Spectrum: a read here
// is the server polling the cable outside ReceiveByte and SendByte.
std::uint8_t FuzzSpectrum::ReadStatus() { throw LinkStalled(); }

std::uint8_t FuzzSpectrum::TakeNibble() {
  if (pending_.empty() || pending_.front().bytes.empty()) throw LinkStalled();
  Piece& piece = pending_.front();
  const std::uint8_t byte = piece.bytes[piece.nibbles_sent / 2];
  const auto nibble = static_cast<std::uint8_t>(piece.nibbles_sent % 2 == 0 ? byte >> 4 : byte & 0x0F);
  if (++piece.nibbles_sent == piece.bytes.size() * 2) pending_.pop_front();
  return nibble;
}

// The Spectrum takes what its script takes, a byte once both its nibbles
// came; the server stalls if it gives where the script does not take.
void FuzzSpectrum::GiveNibble(std::uint8_t nibble) {
  if (pending_.empty() || !pending_.front().bytes.empty()) throw LinkStalled();
  if (high_given_ < 0) {
    high_given_ = nibble;
    return;
  }
  received_.push_back(static_cast<std::uint8_t>(high_given_ << 4 | nibble));
  high_given_ = -1;
  Piece& piece = pending_.front();
  if (--piece.to_take == 0) pending_.pop_front();
}

}  // namespace nibblewire::fuzz
