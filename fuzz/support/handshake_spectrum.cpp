// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/support/handshake_spectrum.h"

#include <algorithm>

namespace nibblewire::fuzz {
namespace {
// Bytes to take that the handshake holds at a time.
constexpr std::size_t kTakenPerPiece = 512;
}  // namespace

void HandshakeSpectrum::NewExchange() {
  handshake_ = SpectrumHandshake();
  pending_.clear();
  unchanged_ = 0;
  stuck_ = false;
}

void HandshakeSpectrum::Send(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  pending_.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.end()), 0});
}

void HandshakeSpectrum::SendCount(std::uint16_t count) {
  const std::uint8_t bytes[] = {static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(count >> 8)};
  Send(bytes);
}

void HandshakeSpectrum::Receive(std::size_t count) {
  if (count > 0) pending_.push_back({{}, count});
}

std::uint8_t HandshakeSpectrum::ReadStatus() {
  // The handshake gets its next piece only once it has finished the last, so
  // that it behaves as if it had held the whole script from the start.
  if (handshake_.Finished() && !pending_.empty()) {
    Piece& piece = pending_.front();
    if (!piece.bytes.empty()) {
      handshake_.Send(piece.bytes);
      pending_.pop_front();
    } else {
      const std::size_t taken = std::min(piece.to_take, kTakenPerPiece);
      handshake_.Receive(taken);
      piece.to_take -= taken;
      if (piece.to_take == 0) pending_.pop_front();
    }
  }
  if (handshake_.Finished()) throw LinkStalled();
  const std::uint8_t status = handshake_.Step(data_);
  if (data_ == last_data_ && status == last_status_) {
    if (++unchanged_ >= kStuckReads) {
      stuck_ = true;
      throw LinkStalled();
    }
  } else {
    unchanged_ = 0;
    last_data_ = data_;
    last_status_ = status;
  }
  return status;
}

}  // namespace nibblewire::fuzz
