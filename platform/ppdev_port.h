// The real printer port through the kernel's ppdev driver (/dev/parportN):
// the port is claimed for this process alone, in compatibility mode with the
// data lines driven, and every register access is one ioctl. Needs
// membership of the device's group (lp), not root.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/port.h"

namespace nibblewire {

class PpdevPort final : public Port {
 public:
  // Opens and claims the device. Throws PortUnavailable whose text is the
  // reason alone ("permission denied on /dev/parport0 (join group lp)"), for
  // OpenPrinterPort to put into its line. Nothing is written to the data
  // register here.
  explicit PpdevPort(const std::filesystem::path& device);
  ~PpdevPort() override;
  PpdevPort(const PpdevPort&) = delete;
  PpdevPort& operator=(const PpdevPort&) = delete;

  // A claimed port does not fail; if the device goes away all the same, these
  // throw PortUnavailable rather than feed the link a made-up status.
  void WriteData(std::uint8_t value) override;
  std::uint8_t ReadStatus() override;

 private:
  std::filesystem::path device_;
  int descriptor_ = -1;
};

std::unique_ptr<Port> OpenPpdevPort(const std::filesystem::path& device);

}  // namespace nibblewire
