// SPDX-License-Identifier: GPL-3.0-or-later
// Proves what nibblewire --check --loopback prints after the check: one line
// per joined pair, then a summary that passes a good plug (exit 0), counts
// the failing lines, and tells a port with no plug apart (exit 1).
#include "server/port_check_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace nibblewire {
namespace {

// The printer port with the loopback plug, one line of it open (floating
// high) when told; Busy (bit 7) inverted by the port.
class LoopbackPlug final : public Port {
 public:
  explicit LoopbackPlug(int open_status_bit = -1) : open_bit_(open_status_bit) {}
  void WriteData(std::uint8_t value) override { data_ = value; }
  std::uint8_t ReadStatus() override {
    std::uint8_t status = static_cast<std::uint8_t>(((data_ & 0x1F) << 3) ^ 0x80);
    if (open_bit_ == 7) status &= 0x7F;  // pin 11 high reads as 0
    if (open_bit_ >= 3 && open_bit_ < 7) status |= static_cast<std::uint8_t>(1 << open_bit_);
    return status;
  }

 private:
  int open_bit_;
  std::uint8_t data_ = 0;
};

// An open port with nothing on it: every status input floats high.
class NoPlug final : public Port {
 public:
  void WriteData(std::uint8_t) override {}
  std::uint8_t ReadStatus() override { return 0x7F; }
};

std::string Printed(Port& port, int& exit_code) {
  std::FILE* out = std::tmpfile();
  exit_code = ReportLoopback(port, out);
  std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  text.resize(std::fread(text.data(), 1, text.size(), out));
  std::fclose(out);
  return text;
}

TEST(LoopbackReport, SumsUpThePlugAndEndsWithItsExitCode) {
  int exit_code = -1;
  LoopbackPlug good;
  EXPECT_EQ(Printed(good, exit_code),
            "loopback: pin 2 (data bit 0) to pin 15 (Error): good\n"
            "loopback: pin 3 (data bit 1) to pin 13 (Select): good\n"
            "loopback: pin 4 (data bit 2) to pin 12 (Paper end): good\n"
            "loopback: pin 5 (data bit 3) to pin 10 (Acknowledge): good\n"
            "loopback: pin 6 (data bit 4) to pin 11 (Busy): good\n"
            "loopback: all five lines good: the port and the plug are sound\n");
  EXPECT_EQ(exit_code, 0);

  LoopbackPlug busy_open(7);
  const std::string broken = Printed(busy_open, exit_code);
  EXPECT_NE(broken.find("loopback: pin 6 (data bit 4) to pin 11 (Busy): stuck high"), std::string::npos) << broken;
  EXPECT_EQ(broken.substr(broken.rfind("loopback:")), "loopback: 1 of the five lines fails\n");
  EXPECT_EQ(exit_code, 1);

  NoPlug none;
  const std::string nothing = Printed(none, exit_code);
  EXPECT_EQ(nothing.substr(nothing.rfind("loopback:")),
            "loopback: no line comes back: no plug on this port, or the port is not at this address\n");
  EXPECT_EQ(exit_code, 1);
}

}  // namespace
}  // namespace nibblewire
