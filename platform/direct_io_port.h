// The real printer port by direct port input and output (x86 only): the
// process is given the data and status addresses with ioperm, or with iopl
// for an add-in card above 0x3FF, and then uses outb and inb, one
// instruction per access. Needs CAP_SYS_RAWIO (root); the control register
// is neither granted nor touched.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/port.h"

namespace nibblewire {

class DirectIoPort final : public Port {
 public:
  // Throws PortUnavailable whose text is the reason alone ("no direct I/O:
  // operation not permitted (needs root)"), for OpenPrinterPort's line.
  explicit DirectIoPort(std::uint16_t link_port);
  ~DirectIoPort() override;
  DirectIoPort(const DirectIoPort&) = delete;
  DirectIoPort& operator=(const DirectIoPort&) = delete;

  void WriteData(std::uint8_t value) override;
  std::uint8_t ReadStatus() override;

 private:
  std::uint16_t link_port_;
  bool whole_range_ = false;  // iopl rather than ioperm
};

std::unique_ptr<Port> OpenDirectIoPort(std::uint16_t link_port);

}  // namespace nibblewire
