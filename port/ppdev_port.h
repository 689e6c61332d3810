// SPDX-License-Identifier: GPL-3.0-or-later
// The real printer port through the kernel's ppdev driver (/dev/parportN):
// the port is claimed in compatibility mode with the data lines driven, and
// every register access is one ioctl. Needs membership of the device's
// group (lp), not root.
//
// The claim is asked for exclusive access first. The kernel refuses that
// while another driver is registered on the port (Debian loads lp for CUPS),
// and then the port is claimed shared: lp's print jobs wait while the
// server holds it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "port/port.h"

namespace nibblewire {

// The kernel calls the backend makes, as open(2), ioctl(2) and close(2)
// answer them (-1 with errno on failure); tests give the kernel's answers
// here without a parallel port.
struct PpdevKernel {
  std::function<int(const char* path, int flags)> open;
  std::function<int(int descriptor, unsigned long request, void* argument)> ioctl;
  std::function<void(int descriptor)> close;
};

PpdevKernel RealPpdevKernel();

enum class PpdevClaim { Exclusive, Shared };

class PpdevPort final : public Port {
 public:
  // Opens and claims the device. Throws PortUnavailable whose text is the
  // reason alone ("permission denied on /dev/parport0 (join group lp)"), for
  // OpenPrinterPort to put into its line. Nothing is written to the data
  // register here.
  explicit PpdevPort(const std::filesystem::path& device, PpdevKernel kernel = RealPpdevKernel());
  ~PpdevPort() override;
  PpdevPort(const PpdevPort&) = delete;
  PpdevPort& operator=(const PpdevPort&) = delete;

  // A claimed port does not fail; if the device goes away all the same, these
  // throw PortUnavailable rather than feed the link a made-up status.
  void WriteData(std::uint8_t value) override;
  std::uint8_t ReadStatus() override;

  PpdevClaim claim() const { return claim_; }
  // For a shared claim, the line a person reads:
  // "/dev/parport0 is shared with another driver (the kernel refused
  // exclusive access: no such device or address); ..."; empty otherwise.
  std::string SharingNote() const;

 private:
  bool Claim(bool exclusive);
  [[noreturn]] void Fail(const char* what, int error_number);

  std::filesystem::path device_;
  PpdevKernel kernel_;
  int descriptor_ = -1;
  PpdevClaim claim_ = PpdevClaim::Exclusive;
  std::string refusal_;  // why the exclusive claim was refused
};

// The backend as the server and the check open it.
std::unique_ptr<Port> OpenPpdevPort(const std::filesystem::path& device);

}  // namespace nibblewire
