// SPDX-License-Identifier: GPL-3.0-or-later
// The Spectrum's side of a virtual cable: plays SpectrumHandshake over the
// cable file, for the virtual Spectrum client and the end-to-end tests; the
// live endpoint of the request client.
// Within an exchange it polls without sleeps, as the link wants; once the
// server has shown nothing new for a while (it is busy, or stopped) it
// sleeps between polls, as the server does while it waits for a letter.
// Unlike the server it gives up: when the server shows no progress for the
// time-out, the wait ends with LinkTimeout.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "port/virtual_cable.h"
#include "spectrum_side/byte_endpoint.h"
#include "spectrum_side/spectrum_handshake.h"

namespace nibblewire {

class CableSpectrum final : public ByteEndpoint {
 public:
  // Attaches to the cable and shows the Spectrum idle: 0x80 in the status
  // byte; throws SpectrumSideAttached while another Spectrum side is. With
  // Missing::Create (a test's side, which may come before its server) a
  // missing cable is made idle; with Missing::Fail the cable must be a
  // running server's: NoServer when none holds it, and later when the
  // server it waits for is gone.
  CableSpectrum(const std::filesystem::path& cable, std::chrono::milliseconds timeout,
                CableFile::Missing missing = CableFile::Missing::Create);

  void Send(std::span<const std::uint8_t> bytes) override;
  void SendByte(std::uint8_t byte) { Send(std::span<const std::uint8_t>(&byte, 1)); }
  void SendCount(std::uint16_t count);  // low byte first
  void SendText(std::string_view text);  // its count, then its characters
  std::vector<std::uint8_t> Receive(std::size_t count) override;
  std::uint8_t ReceiveByte() { return Receive(1)[0]; }

  // Brings the link back in step with a server in any state (see
  // SpectrumRecovery): returns once the server waits for a letter. Throws
  // LinkTimeout when the server shows no progress for the time-out.
  void Recover(SpectrumRecovery::Times times);
  void Recover() override { Recover(SpectrumRecovery::Times{}); }

  // The LinkPort that the server wrote into bytes 2-3.
  std::uint16_t LinkPort() const;
  // Called now and then while waiting, with the bytes done so far of the
  // current Send or Receive (for a progress bar).
  void SetProgress(std::function<void(std::size_t done, std::size_t total)> progress) override {
    progress_ = std::move(progress);
  }

 private:
  void Run(std::size_t total);
  CableFile cable_;
  std::filesystem::path path_;
  bool needs_server_;
  SpectrumHandshake handshake_;
  std::chrono::milliseconds timeout_;
  std::function<void(std::size_t, std::size_t)> progress_;
};

}  // namespace nibblewire
