// The Spectrum's side of a virtual cable: plays SpectrumHandshake over the
// cable file, polling without sleeps, for the virtual Spectrum client and the
// end-to-end tests. Unlike the server it gives up: when the server shows no
// progress for the time-out, the wait ends with LinkTimeout.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <span>
#include <stdexcept>
#include <vector>

#include "platform/virtual_cable.h"
#include "spectrum_side/spectrum_handshake.h"

namespace nibblewire {

class LinkTimeout : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CableSpectrum {
 public:
  // Attaches to the cable (creating it idle when missing, unless told to
  // fail) and shows the Spectrum idle: 0x80 in the status byte.
  CableSpectrum(const std::filesystem::path& cable, std::chrono::milliseconds timeout,
                CableFile::Missing missing = CableFile::Missing::Create);

  void Send(std::span<const std::uint8_t> bytes);
  void SendByte(std::uint8_t byte) { Send(std::span<const std::uint8_t>(&byte, 1)); }
  void SendCount(std::uint16_t count);  // low byte first
  void SendText(std::string_view text);  // its count, then its characters
  std::vector<std::uint8_t> Receive(std::size_t count);
  std::uint8_t ReceiveByte() { return Receive(1)[0]; }

  // Brings the link back in step with a server in any state (see
  // SpectrumRecovery): returns once the server waits for a letter. Throws
  // LinkTimeout when the server shows no progress for the time-out.
  void Recover(SpectrumRecovery::Times times = {});

  // The LinkPort that the server wrote into bytes 2-3.
  std::uint16_t LinkPort() const;
  // Called now and then while waiting, with the bytes done so far of the
  // current Send or Receive (for a progress bar).
  void SetProgress(std::function<void(std::size_t done, std::size_t total)> progress) {
    progress_ = std::move(progress);
  }

 private:
  void Run(std::size_t total);
  CableFile cable_;
  SpectrumHandshake handshake_;
  std::chrono::milliseconds timeout_;
  std::function<void(std::size_t, std::size_t)> progress_;
};

}  // namespace nibblewire
