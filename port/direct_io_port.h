// SPDX-License-Identifier: GPL-3.0-or-later
// The real printer port by direct port input and output (x86 only): the
// process is given the data, status and control addresses with ioperm, or
// with iopl for an add-in card above 0x3FF, and then uses outb and inb, one
// instruction per access. Needs CAP_SYS_RAWIO (root). At start-up the
// control register is set as the kernel's ppdev driver sets it for a claim,
// so that the port drives its data lines whatever the firmware or the last
// program left there.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "port/port.h"

namespace nibblewire {

// The control register (LinkPort + 2) written at start-up:
//   bit 5    0  data lines driven (1 would make them inputs)
//   bit 4    0  no interrupt on Acknowledge
//   bit 3    1  Select In (pin 17) active, as for a printer on line
//   bit 2    1  Init (pin 16) high: not resetting a printer
//   bits 1-0 0  Auto Feed (pin 14) and Strobe (pin 1) inactive
inline constexpr std::uint8_t kControlDrivingData = 0x0C;

// The calls the backend makes, as ioperm(2), iopl(2), outb and inb answer
// them (-1 with errno on failure); empty on a processor without port
// instructions. Tests give the answers here without a port or root.
struct PortIo {
  std::function<int(unsigned long from, unsigned long count, int on)> ioperm;
  std::function<int(int level)> iopl;
  std::function<void(std::uint8_t value, std::uint16_t address)> out;
  std::function<std::uint8_t(std::uint16_t address)> in;
};

PortIo RealPortIo();

class DirectIoPort final : public Port {
 public:
  // Throws PortUnavailable whose text is the reason alone ("no direct I/O:
  // operation not permitted (needs root)"), for OpenPrinterPort's line.
  explicit DirectIoPort(std::uint16_t link_port, PortIo io = RealPortIo());
  ~DirectIoPort() override;
  DirectIoPort(const DirectIoPort&) = delete;
  DirectIoPort& operator=(const DirectIoPort&) = delete;

  void WriteData(std::uint8_t value) override { io_.out(value, link_port_); }
  std::uint8_t ReadStatus() override { return io_.in(static_cast<std::uint16_t>(link_port_ + 1)); }

 private:
  std::uint16_t link_port_;
  PortIo io_;
  bool whole_range_ = false;  // iopl rather than ioperm
};

std::unique_ptr<Port> OpenDirectIoPort(std::uint16_t link_port);

// Whether the kernel lets programs use port I/O at all: false on a
// processor without port instructions, and on a kernel built without
// ioperm and iopl (they answer ENOSYS, whoever asks). Grants nothing.
bool KernelOffersPortIo(const PortIo& io = RealPortIo());

}  // namespace nibblewire
