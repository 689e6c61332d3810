#include "platform/ppdev_port.h"

// <sys/ioctl.h> first: the ppdev header builds its request numbers from it.
#include <sys/ioctl.h>

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/port_reason.h"

namespace nibblewire {
namespace {

// What a person can do about a failed open.
std::string OpenHint(int error_number) {
  switch (error_number) {
    case EACCES:
    case EPERM:
      return " (join group lp)";
    case ENOENT:
      return " (load the ppdev module)";
    default:
      return "";
  }
}

}  // namespace

PpdevPort::PpdevPort(const std::filesystem::path& device) : device_(device) {
  descriptor_ = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (descriptor_ < 0) {
    const int error_number = errno;
    throw PortUnavailable(ErrnoText(error_number) + " on " + device.string() + OpenHint(error_number));
  }
  // Exclusive access is asked for only where the driver offers it; the claim
  // below is what matters.
  ::ioctl(descriptor_, PPEXCL);
  const auto fail = [&](const char* what) {
    const int error_number = errno;
    ::close(descriptor_);
    descriptor_ = -1;
    throw PortUnavailable(std::string("cannot ") + what + " " + device.string() + ": " +
                          ErrnoText(error_number));
  };
  if (::ioctl(descriptor_, PPCLAIM) != 0) fail("claim");
  int mode = IEEE1284_MODE_COMPAT;
  if (::ioctl(descriptor_, PPSETMODE, &mode) != 0) fail("set compatibility mode on");
  int direction = 0;  // the PC drives the data lines
  if (::ioctl(descriptor_, PPDATADIR, &direction) != 0) fail("drive the data lines of");
}

PpdevPort::~PpdevPort() {
  if (descriptor_ < 0) return;
  ::ioctl(descriptor_, PPRELEASE);
  ::close(descriptor_);
}

void PpdevPort::WriteData(std::uint8_t value) {
  unsigned char data = value;
  if (::ioctl(descriptor_, PPWDATA, &data) != 0) {
    throw PortUnavailable("lost the printer port " + device_.string() + ": " + ErrnoText(errno));
  }
}

std::uint8_t PpdevPort::ReadStatus() {
  unsigned char status = 0;
  if (::ioctl(descriptor_, PPRSTATUS, &status) != 0) {
    throw PortUnavailable("lost the printer port " + device_.string() + ": " + ErrnoText(errno));
  }
  return status;
}

std::unique_ptr<Port> OpenPpdevPort(const std::filesystem::path& device) {
  return std::make_unique<PpdevPort>(device);
}

}  // namespace nibblewire
