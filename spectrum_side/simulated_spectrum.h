// SPDX-License-Identifier: GPL-3.0-or-later
// Spectrums played in-process, for tests: each answers a status read at once,
// so that a test runs the server's real link code without a second process.
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "port/port.h"
#include "spectrum_side/spectrum_handshake.h"

namespace nibblewire {

// The real link waits for ever; a test must not. A simulated Spectrum whose
// script has run out throws this at the next status read.
class LinkStalled : public std::runtime_error {
 public:
  LinkStalled() : std::runtime_error("the simulated Spectrum has nothing more to do") {}
};

// A Spectrum that follows the handshake rules and plays a script of bytes to
// send and to take (see SpectrumHandshake).
class SimulatedSpectrum final : public Port {
 public:
  SpectrumHandshake& script() { return spectrum_; }
  void Send(std::vector<std::uint8_t> bytes) { spectrum_.Send(bytes); }
  void Receive(std::size_t count) { spectrum_.Receive(count); }
  std::vector<std::uint8_t> TakeReceived() { return spectrum_.TakeReceived(); }
  bool Finished() const { return spectrum_.Finished(); }

  void WriteData(std::uint8_t value) override {
    data_ = value;
    ++writes_;
  }
  std::uint8_t ReadStatus() override {
    ++reads_;
    if (spectrum_.Finished()) throw LinkStalled();
    return spectrum_.Step(data_);
  }

  std::uint8_t data_register() const { return data_; }
  std::size_t writes() const { return writes_; }
  std::size_t reads() const { return reads_; }

 private:
  SpectrumHandshake spectrum_;
  std::uint8_t data_ = 0;
  std::size_t writes_ = 0;
  std::size_t reads_ = 0;
};

// Another port lent to a server run, so that the port outlives the run
// (the server owns the port it opens).
class BorrowedPort final : public Port {
 public:
  explicit BorrowedPort(Port& port) : port_(port) {}
  void WriteData(std::uint8_t value) override { port_.WriteData(value); }
  std::uint8_t ReadStatus() override { return port_.ReadStatus(); }

 private:
  Port& port_;
};

// A Spectrum played from a fixed list of status bytes, one per read, for
// exact sequences (a nibble changed while strobe 0, an echo that is late).
class ScriptedPort final : public Port {
 public:
  explicit ScriptedPort(std::vector<std::uint8_t> statuses) : statuses_(std::move(statuses)) {}
  void WriteData(std::uint8_t value) override { writes_.push_back(value); }
  std::uint8_t ReadStatus() override {
    if (next_ == statuses_.size()) throw LinkStalled();
    return statuses_[next_++];
  }
  const std::vector<std::uint8_t>& writes() const { return writes_; }
  std::size_t reads() const { return next_; }

 private:
  std::vector<std::uint8_t> statuses_, writes_;
  std::size_t next_ = 0;
};

}  // namespace nibblewire
