#include "support/fuzz_spectrum.h"

#include <algorithm>

#include "spectrum_side/simulated_spectrum.h"

namespace nibblewire::fuzz {

void FuzzSpectrum::NewExchange() {
  pending_.clear();
  received_.clear();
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

// Only the link's NibbleChannel path may reach the port: a read here is the
// server polling the cable outside ReceiveByte and SendByte.
std::uint8_t FuzzSpectrum::ReadStatus() { throw LinkStalled(); }

std::uint8_t FuzzSpectrum::TakeNibble() {
  if (pending_.empty() || pending_.front().bytes.empty()) throw LinkStalled();
  Piece& piece = pending_.front();
  const std::uint8_t byte = piece.bytes[piece.nibbles_sent / 2];
  const auto nibble = static_cast<std::uint8_t>(piece.nibbles_sent % 2 == 0 ? byte >> 4 : byte & 0x0F);
  if (++piece.nibbles_sent == piece.bytes.size() * 2) pending_.pop_front();
  return nibble;
}

// Whole bytes come straight from the script while it stands between two
// bytes; the rest nibble by nibble.
void FuzzSpectrum::TakeBytes(std::span<std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (pending_.empty() || pending_.front().bytes.empty()) throw LinkStalled();
    Piece& piece = pending_.front();
    if (piece.nibbles_sent % 2 != 0) {
      NibbleChannel::TakeBytes(bytes.first(1));
      bytes = bytes.subspan(1);
      continue;
    }
    const std::size_t from = piece.nibbles_sent / 2;
    const std::size_t taken = std::min(piece.bytes.size() - from, bytes.size());
    std::copy_n(piece.bytes.begin() + static_cast<std::ptrdiff_t>(from), taken, bytes.begin());
    bytes = bytes.subspan(taken);
    piece.nibbles_sent += taken * 2;
    if (piece.nibbles_sent == piece.bytes.size() * 2) pending_.pop_front();
  }
}

void FuzzSpectrum::GiveByte(std::uint8_t value) { GiveBytes(std::span<const std::uint8_t>(&value, 1)); }

// The Spectrum takes what its script takes from the run, and the server then
// stalls if the run goes on beyond.
void FuzzSpectrum::GiveBytes(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (pending_.empty() || !pending_.front().bytes.empty()) throw LinkStalled();
    Piece& piece = pending_.front();
    const std::size_t taken = std::min(piece.to_take, bytes.size());
    received_.insert(received_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
    bytes = bytes.subspan(taken);
    piece.to_take -= taken;
    if (piece.to_take == 0) pending_.pop_front();
  }
}

}  // namespace nibblewire::fuzz
