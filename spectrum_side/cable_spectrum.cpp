// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum_side/cable_spectrum.h"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

namespace nibblewire {
namespace {

using Clock = std::chrono::steady_clock;

// A server waiting for a letter spins this long before it sleeps; a side
// whose server shows nothing new for as long is waiting for a busy or stopped
// server, not for the next nibble of an exchange.
constexpr auto kTightWait = std::chrono::milliseconds(50);
// Then one poll per sleep: the first change of the server's lines is seen
// up to a sleep late, once per long wait; after a second of nothing the
// sleeps grow longer, at a cost of 1 % of the wait.
constexpr auto kSleepingPoll = std::chrono::milliseconds(1);
constexpr auto kLongWait = std::chrono::seconds(1);
constexpr auto kLongSleepingPoll = std::chrono::milliseconds(10);
// How often a sleeping side that needs a server looks for its claim.
constexpr auto kServerLookEvery = std::chrono::milliseconds(100);
// A server just started may have made its cable and not yet claimed it.
constexpr auto kServerStartGrace = std::chrono::milliseconds(500);

std::string NoServerText(const std::filesystem::path& cable) {
  return "no server is running on cable " + cable.string();
}

// Paces one wait: tight polls while the server's data register changes,
// sleeping polls once it has held still for kTightWait. The clock is read
// only now and then while polling tight, so that polling stays tight.
class Pacing {
 public:
  Pacing(CableFile& cable, const std::filesystem::path& path, bool needs_server)
      : cable_(cable), path_(path), needs_server_(needs_server), seen_(cable.Load(kCableDataByte)) {}

  // After each poll: sleeps when the wait has become a long one; the time
  // of the check, or nothing between the checks of a tight wait.
  std::optional<Clock::time_point> AfterPoll(std::uint8_t data_register) {
    if (data_register != seen_) {
      seen_ = data_register;
      moved_ = true;
    }
    if (!sleeping_ && ++polls_ % 4096 != 0) return std::nullopt;
    const Clock::time_point now = Clock::now();
    if (moved_) {
      moved_ = false;
      sleeping_ = false;
      still_since_ = now;
      return now;
    }
    if (!sleeping_ && now - still_since_ >= kTightWait) {
      sleeping_ = true;
      next_look_ = now;
    }
    if (sleeping_) {
      if (needs_server_ && now >= next_look_) {
        next_look_ = now + kServerLookEvery;
        if (cable_.LookForServer() == ClaimSeen::Free) throw NoServer(NoServerText(path_));
      }
      std::this_thread::sleep_for(now - still_since_ < kLongWait ? kSleepingPoll : kLongSleepingPoll);
    }
    return now;
  }

 private:
  CableFile& cable_;
  const std::filesystem::path& path_;
  bool needs_server_;
  std::uint8_t seen_;
  bool moved_ = false;
  bool sleeping_ = false;
  std::size_t polls_ = 0;
  Clock::time_point still_since_ = Clock::now();
  Clock::time_point next_look_;
};

}  // namespace

CableSpectrum::CableSpectrum(const std::filesystem::path& cable, std::chrono::milliseconds timeout,
                             CableFile::Missing missing)
    : cable_(cable, missing), path_(cable), needs_server_(missing == CableFile::Missing::Fail), timeout_(timeout) {
  if (needs_server_) {
    const auto until = Clock::now() + kServerStartGrace;
    while (cable_.LookForServer() == ClaimSeen::Free) {
      if (Clock::now() > until) throw NoServer(NoServerText(path_));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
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
  SpectrumRecovery recovery(times);
  // The script's state is dropped: the recovery finds the server's.
  handshake_ = SpectrumHandshake();
  std::uint8_t shown = cable_.Load(kCableStatusByte);
  std::size_t nibbles_before = 0;
  // A probe that the server does not take costs probe_time by design.
  const auto patience = std::max<Clock::duration>(timeout_, 2 * times.long_probe);
  auto deadline = Clock::now() + patience;
  Pacing pacing(cable_, path_, needs_server_);
  while (!recovery.Finished()) {
    const Clock::time_point now = Clock::now();
    const std::uint8_t data = cable_.Load(kCableDataByte);
    const std::uint8_t status = recovery.Step(data, now.time_since_epoch());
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
    pacing.AfterPoll(data);
  }
}

std::uint16_t CableSpectrum::LinkPort() const {
  return static_cast<std::uint16_t>(cable_.Load(kCablePortLowByte) | cable_.Load(kCablePortHighByte) << 8);
}

void CableSpectrum::Run(std::size_t total) {
  auto deadline = Clock::now() + timeout_;
  std::uint8_t shown = cable_.Load(kCableStatusByte);
  const std::size_t start = handshake_.received().size() + handshake_.bytes_sent();
  std::size_t done_before = start;
  Pacing pacing(cable_, path_, needs_server_);
  while (!handshake_.Finished()) {
    const std::uint8_t data = cable_.Load(kCableDataByte);
    const std::uint8_t status = handshake_.Step(data);
    if (status != shown) {
      cable_.Store(kCableStatusByte, status);
      cable_.WakeSleepingServer();
      shown = status;
    }
    if (const std::optional<Clock::time_point> now = pacing.AfterPoll(data)) {
      const std::size_t done = handshake_.received().size() + handshake_.bytes_sent();
      if (done != done_before) {
        if (progress_) progress_(done - start, total);
        deadline = *now + timeout_;
        done_before = done;
      } else if (*now > deadline) {
        throw LinkTimeout("the server did not answer within " + std::to_string(timeout_.count()) + " ms");
      }
    }
  }
}

}  // namespace nibblewire
