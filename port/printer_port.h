// SPDX-License-Identifier: GPL-3.0-or-later
// Reaching the PC's printer port at LinkPort: through ppdev when the kernel
// has a parallel port at that address, else by direct I/O. When neither
// works, one PortUnavailable names the address and every reason:
//   "cannot reach the printer port at 0x378: permission denied on
//    /dev/parport0 (join group lp); no direct I/O: operation not permitted
//    (needs root)"
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "port/port.h"

namespace nibblewire {

// Where the kernel shows its parallel ports and how each backend is opened;
// tests put a fake /proc tree and fake backends here.
struct PrinterPortSystem {
  // Holds parportN/base-addr: the base address and the ECP high base, both
  // decimal, "888\t1912" for 0x378.
  std::filesystem::path parport_proc = "/proc/sys/dev/parport";
  std::filesystem::path device_directory = "/dev";  // holds parportN
  std::function<std::unique_ptr<Port>(const std::filesystem::path& device)> open_ppdev;
  std::function<std::unique_ptr<Port>(std::uint16_t link_port)> open_direct_io;
  // Told the one line a person should read about a claim that was not the
  // one asked for (a ppdev port shared with another driver); unset, nobody.
  std::function<void(const std::string& line)> note;
};

// The running system's paths and the real backends.
PrinterPortSystem RealPrinterPortSystem();

// The device node of the lowest-numbered parportN whose base address is
// link_port; nothing when none is.
std::optional<std::filesystem::path> FindPpdevDevice(std::uint16_t link_port, const PrinterPortSystem& system);

std::unique_ptr<Port> OpenPrinterPortOn(std::uint16_t link_port, const PrinterPortSystem& system);
// On the running system: the PortOpener of the nibblewire program, with a
// shared claim told on standard error.
std::unique_ptr<Port> OpenPrinterPort(std::uint16_t link_port);

}  // namespace nibblewire
