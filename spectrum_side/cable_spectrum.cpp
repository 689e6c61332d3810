#include "spectrum_side/cable_spectrum.h"

#include <algorithm>
#include <string>

namespace nibblewire {

CableSpectrum::CableSpectrum(const std::filesystem::path& cable, std::chrono::milliseconds timeout,
                             CableFile::Missing missing)
    : cable_(cable, missing), timeout_(timeout) {
  cable_.AttachSpectrum();
}

void CableSpectrum::Send(std::span<const std::uint8_t> bytes) {
  handshake_.Send(bytes);
  Run(bytes.size());
}

void CableSpectrum::SendCount(std::uint16_t count) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(count >> 8)};
  Send(bytes);
}

void CableSpectrum::SendText(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.push_back(static_cast<std::uint8_t>(text.size() & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(text.size() >> 8));
  bytes.insert(bytes.end(), text.begin(), text.end());
  Send(bytes);
}

std::vector<std::uint8_t> CableSpectrum::Receive(std::size_t count) {
  handshake_.Receive(count);
  Run(count);
  return handshake_.TakeReceived();
}

void CableSpectrum::Recover(SpectrumRecovery::Times times) {
  using Clock = std::chrono::steady_clock;
  SpectrumRecovery recovery(times);
  // The script's state is dropped: the recovery finds the server's.
  handshake_ = SpectrumHandshake();
  std::uint8_t shown = cable_.Load(kCableStatusByte);
  std::size_t nibbles_before = 0;
  // A probe that the server does not take costs probe_time by design.
  const auto patience = std::max<Clock::duration>(timeout_, 2 * times.long_probe);
  auto deadline = Clock::now() + patience;
  while (!recovery.Finished()) {
    const Clock::time_point now = Clock::now();
    const std::uint8_t status = recovery.Step(cable_.Load(kCableDataByte), now.time_since_epoch());
    if (status != shown) {
      cable_.Store(kCableStatusByte, status);
      cable_.WakeSleepingServer();
      shown = status;
    }
    if (recovery.nibbles() != nibbles_before) {
      nibbles_before = recovery.nibbles();
      deadline = now + patience;
    } else if (now > deadline) {
      throw LinkTimeout("the server did not answer within " +
                        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(patience).count()) +
                        " ms");
    }
  }
}

std::uint16_t CableSpectrum::LinkPort() const {
  return static_cast<std::uint16_t>(cable_.Load(kCablePortLowByte) | cable_.Load(kCablePortHighByte) << 8);
}

void CableSpectrum::Run(std::size_t total) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + timeout_;
  std::uint8_t shown = cable_.Load(kCableStatusByte);
  std::size_t polls = 0;
  const std::size_t start = handshake_.received().size() + handshake_.bytes_sent();
  std::size_t done_before = start;
  while (!handshake_.Finished()) {
    const std::uint8_t status = handshake_.Step(cable_.Load(kCableDataByte));
    if (status != shown) {
      cable_.Store(kCableStatusByte, status);
      cable_.WakeSleepingServer();
      shown = status;
    }
    // The clock is read only now and then, so that polling stays tight.
    if (++polls % 4096 == 0) {
      const auto now = Clock::now();
      const std::size_t done = handshake_.received().size() + handshake_.bytes_sent();
      if (done != done_before) {
        if (progress_) progress_(done - start, total);
        deadline = now + timeout_;
        done_before = done;
      } else if (now > deadline) {
        throw LinkTimeout("the server did not answer within " + std::to_string(timeout_.count()) + " ms");
      }
    }
  }
}

}  // namespace nibblewire
