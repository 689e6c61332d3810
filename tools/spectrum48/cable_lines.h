// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated Spectrum's interface joined to a virtual cable file: what the
// PC end of the cable would show it, and what it latches, seen by the server.
#pragma once
#include <cstdint>
#include <filesystem>

#include "machine/interface_lines.h"
#include "port/virtual_cable.h"

namespace nibblewire::spectrum48 {

// The Spectrum's side of a virtual cable file that the server has made.
// Throws PortUnavailable (with the file's name and why) when the file is
// missing or cannot be mapped; attaching marks the Spectrum attached and
// shows it idle, 0x80. A write that changes the lines wakes a server that
// sleeps while it waits for a letter, so that it answers at once.
class CableLines final : public InterfaceLines {
 public:
  explicit CableLines(const std::filesystem::path& cable);
  std::uint8_t Read() override { return cable_.Load(kCableDataByte) & kLineMask; }
  void Write(std::uint8_t latched) override;

 private:
  CableFile cable_;
};

}  // namespace nibblewire::spectrum48
