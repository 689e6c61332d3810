// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/ppdev_port.h"

// <sys/ioctl.h> first: the ppdev header builds its request numbers from it.
#include <sys/ioctl.h>

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "port/port_reason.h"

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

PpdevKernel RealPpdevKernel() {
  return {
      [](const char* path, int flags) { return ::open(path, flags); },
      [](int descriptor, unsigned long request, void* argument) { return ::ioctl(descriptor, request, argument); },
      [](int descriptor) { ::close(descriptor); },
  };
}

PpdevPort::PpdevPort(const std::filesystem::path& device, PpdevKernel kernel)
    : device_(device), kernel_(std::move(kernel)) {
  // A descriptor that has asked for exclusive access keeps asking at every
  // claim, so a refused one is closed and the device opened anew.
  if (!Claim(true)) Claim(false);
  int mode = IEEE1284_MODE_COMPAT;
  if (kernel_.ioctl(descriptor_, PPSETMODE, &mode) != 0) Fail("set compatibility mode on", errno);
  int direction = 0;  // the PC drives the data lines
  if (kernel_.ioctl(descriptor_, PPDATADIR, &direction) != 0) Fail("drive the data lines of", errno);
}

// Opens the device and claims it, asking first for exclusive access when
// told; false when that exclusive claim was refused (the device is closed
// again then).
bool PpdevPort::Claim(bool exclusive) {
  descriptor_ = kernel_.open(device_.c_str(), O_RDWR | O_CLOEXEC);
  if (descriptor_ < 0) {
    const int error_number = errno;
    throw PortUnavailable(ErrnoText(error_number) + " on " + device_.string() + OpenHint(error_number));
  }
  if (exclusive && kernel_.ioctl(descriptor_, PPEXCL, nullptr) != 0) refusal_ = ErrnoText(errno);
  const bool alone = exclusive && refusal_.empty();
  if (kernel_.ioctl(descriptor_, PPCLAIM, nullptr) == 0) {
    claim_ = alone ? PpdevClaim::Exclusive : PpdevClaim::Shared;
    return true;
  }
  if (!alone) Fail("claim", errno);
  refusal_ = ErrnoText(errno);
  kernel_.close(descriptor_);
  descriptor_ = -1;
  return false;
}

void PpdevPort::Fail(const char* what, int error_number) {
  kernel_.close(descriptor_);
  descriptor_ = -1;
  throw PortUnavailable(std::string("cannot ") + what + " " + device_.string() + ": " + ErrnoText(error_number));
}

PpdevPort::~PpdevPort() {
  if (descriptor_ < 0) return;
  kernel_.ioctl(descriptor_, PPRELEASE, nullptr);
  kernel_.close(descriptor_);
}

std::string PpdevPort::SharingNote() const {
  if (claim_ != PpdevClaim::Shared) return "";
  return "claimed " + device_.string() + " shared: the kernel refused exclusive access (" + refusal_ +
         "), as it does while another driver such as lp is registered on the port; print jobs wait while "
         "nibblewire runs (sudo modprobe -r lp gives it the port alone)";
}

void PpdevPort::WriteData(std::uint8_t value) {
  unsigned char data = value;
  if (kernel_.ioctl(descriptor_, PPWDATA, &data) != 0) {
    throw PortUnavailable("lost the printer port " + device_.string() + ": " + ErrnoText(errno));
  }
}

std::uint8_t PpdevPort::ReadStatus() {
  unsigned char status = 0;
  if (kernel_.ioctl(descriptor_, PPRSTATUS, &status) != 0) {
    throw PortUnavailable("lost the printer port " + device_.string() + ": " + ErrnoText(errno));
  }
  return status;
}

std::unique_ptr<Port> OpenPpdevPort(const std::filesystem::path& device) {
  return std::make_unique<PpdevPort>(device);
}

}  // namespace nibblewire
