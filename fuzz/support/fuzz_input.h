// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes libFuzzer hands a target, read front to back as the parameters of
// requests. A read past the end gives zeros, so that every input, however
// short, stands for one definite run.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nibblewire::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

  bool empty() const { return next_ == bytes_.size(); }
  std::size_t left() const { return bytes_.size() - next_; }

  std::uint8_t Byte() { return empty() ? 0 : bytes_[next_++]; }
  std::uint16_t Word() {  // low byte first, as counts go on the wire
    const std::uint8_t low = Byte();
    return static_cast<std::uint16_t>(low | Byte() << 8);
  }
  // Up to count bytes; fewer when the input runs out.
  std::vector<std::uint8_t> Bytes(std::size_t count) {
    const std::size_t taken = std::min(count, left());
    std::vector<std::uint8_t> out(bytes_.begin() + static_cast<std::ptrdiff_t>(next_),
                                  bytes_.begin() + static_cast<std::ptrdiff_t>(next_ + taken));
    next_ += taken;
    return out;
  }
  std::vector<std::uint8_t> Rest() { return Bytes(left()); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t next_ = 0;
};

}  // namespace nibblewire::fuzz
