/*
 * Constructing the port claims link_port and the address after it, destroying it gives them back,
 * and in between each access moves one byte: writes go to the first address, status reads come
 * from the second. On other processors the constructor throws, so the stub methods never have an
 * object to run on.
 */
#include "platform/direct_io_port.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>

#include <cerrno>
#include <string>

#include "platform/port_reason.h"
#endif

namespace nibblewire {

#if defined(__x86_64__) || defined(__i386__)
namespace {
// ioperm grants single addresses up to 0x3FF; a card above needs iopl.
constexpr unsigned kLastIopermAddress = 0x3FF;
}  // namespace

// The test is on the second address, since both must be granted: 0x378 ends at 0x379 and takes
// ioperm, while 0x3FF would reach 0x400 and takes iopl.
DirectIoPort::DirectIoPort(std::uint16_t link_port)
    : link_port_(link_port), whole_range_(link_port + 1u > kLastIopermAddress) {
  const int result = whole_range_ ? ::iopl(3) : ::ioperm(link_port, 2, 1);
  if (result != 0) {
    // Saved before the string work, which may change errno.
    const int error_number = errno;
    std::string reason = "no direct I/O: " + ErrnoText(error_number);
    if (error_number == EPERM) reason += " (needs root)";
    throw PortUnavailable(reason);
  }
}

DirectIoPort::~DirectIoPort() {
  if (whole_range_) {
    ::iopl(0);
  } else {
    ::ioperm(link_port_, 2, 0);
  }
}

void DirectIoPort::WriteData(std::uint8_t value) { ::outb(value, link_port_); }

std::uint8_t DirectIoPort::ReadStatus() { return ::inb(static_cast<unsigned short>(link_port_ + 1)); }

#else

DirectIoPort::DirectIoPort(std::uint16_t link_port) : link_port_(link_port) {
  throw PortUnavailable("no direct I/O on this processor");
}
DirectIoPort::~DirectIoPort() = default;
void DirectIoPort::WriteData(std::uint8_t) {}
std::uint8_t DirectIoPort::ReadStatus() { return 0; }

#endif

std::unique_ptr<Port> OpenDirectIoPort(std::uint16_t link_port) {
  return std::make_unique<DirectIoPort>(link_port);
}

}  // namespace nibblewire
