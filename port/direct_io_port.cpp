// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/direct_io_port.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

#include <cerrno>
#include <string>

#include "port/port_reason.h"

namespace nibblewire {
namespace {

// ioperm grants single addresses up to 0x3FF; a card above needs iopl.
constexpr unsigned kLastIopermAddress = 0x3FF;
constexpr unsigned kRegisters = 3;  // data, status, control
constexpr unsigned kProbeAddress = 0x378;  // any would do: nothing is granted

}  // namespace

PortIo RealPortIo() {
#if defined(__x86_64__) || defined(__i386__)
  return {
      [](unsigned long from, unsigned long count, int on) { return ::ioperm(from, count, on); },
      [](int level) { return ::iopl(level); },
      [](std::uint8_t value, std::uint16_t address) { ::outb(value, address); },
      [](std::uint16_t address) { return static_cast<std::uint8_t>(::inb(address)); },
  };
#else
  return {};
#endif
}

DirectIoPort::DirectIoPort(std::uint16_t link_port, PortIo io)
    : link_port_(link_port), io_(std::move(io)), whole_range_(link_port + kRegisters - 1 > kLastIopermAddress) {
  if (!io_.ioperm) throw PortUnavailable("no direct I/O on this processor");
  const int result = whole_range_ ? io_.iopl(3) : io_.ioperm(link_port, kRegisters, 1);
  if (result != 0) {
    const int error_number = errno;
    std::string reason = "no direct I/O: ";
    if (error_number == ENOSYS) {
      reason += "this kernel was built without port I/O for programs";
    } else {
      reason += ErrnoText(error_number);
      if (error_number == EPERM) reason += " (needs root)";
    }
    throw PortUnavailable(reason);
  }
  io_.out(kControlDrivingData, static_cast<std::uint16_t>(link_port_ + 2));
}

DirectIoPort::~DirectIoPort() {
  if (whole_range_) {
    io_.iopl(0);
  } else {
    io_.ioperm(link_port_, kRegisters, 0);
  }
}

std::unique_ptr<Port> OpenDirectIoPort(std::uint16_t link_port) {
  return std::make_unique<DirectIoPort>(link_port);
}

bool KernelOffersPortIo(const PortIo& io) {
  if (!io.ioperm) return false;
  // Taking away a grant that was never made needs no privilege and changes
  // nothing; only a kernel without port I/O refuses it, with ENOSYS.
  return io.ioperm(kProbeAddress, 1, 0) == 0 || errno != ENOSYS;
}

}  // namespace nibblewire
