// SPDX-License-Identifier: GPL-3.0-or-later
// Proves the direct-I/O backend on fake port instructions: it asks for the
// data, status and control addresses (iopl above 0x3FF), sets the control
// register so that the port drives its data lines (a port left in input
// direction or a printer-control state would not), writes nothing to the
// data register at start-up, and words each refusal for a person.
#include "port/direct_io_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace nibblewire {
namespace {

using ::testing::ElementsAreArray;

// Port instructions that record each call and grant or refuse with an errno.
struct FakePortIo {
  int refusal = 0;
  std::vector<std::string> calls;
  PortIo Io() {
    return {
        [this](unsigned long from, unsigned long count, int on) {
          calls.push_back("ioperm " + std::to_string(from) + " " + std::to_string(count) + " " + std::to_string(on));
          errno = refusal;
          return refusal == 0 ? 0 : -1;
        },
        [this](int level) {
          calls.push_back("iopl " + std::to_string(level));
          errno = refusal;
          return refusal == 0 ? 0 : -1;
        },
        [this](std::uint8_t value, std::uint16_t address) {
          calls.push_back("out " + std::to_string(value) + " " + std::to_string(address));
        },
        [this](std::uint16_t address) {
          calls.push_back("in " + std::to_string(address));
          return std::uint8_t{0x7F};
        },
    };
  }
};

TEST(DirectIoPort, DrivesTheDataLinesFromStartUp) {
  struct Case {
    std::uint16_t link_port;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {0x378, {"ioperm 888 3 1", "out 12 890", "out 5 888", "in 889", "ioperm 888 3 0"}},
      // A card whose control register lies above 0x3FF needs iopl.
      {0x3FE, {"iopl 3", "out 12 1024", "out 5 1022", "in 1023", "iopl 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link_port);
    FakePortIo io;
    {
      DirectIoPort port(c.link_port, io.Io());
      port.WriteData(5);
      EXPECT_EQ(port.ReadStatus(), 0x7F);
    }
    EXPECT_THAT(io.calls, ElementsAreArray(c.calls));
  }
}

TEST(DirectIoPort, SaysWhyPortIoIsRefused) {
  struct Case {
    int refusal;
    std::string reason;
  };
  const Case cases[] = {
      {EPERM, "no direct I/O: operation not permitted (needs root)"},
      {ENOSYS, "no direct I/O: this kernel was built without port I/O for programs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    FakePortIo io;
    io.refusal = c.refusal;
    try {
      DirectIoPort port(0x378, io.Io());
      FAIL() << "reached";
    } catch (const PortUnavailable& failure) {
      EXPECT_EQ(failure.what(), c.reason);
    }
    EXPECT_EQ(io.calls, std::vector<std::string>{"ioperm 888 3 1"}) << "nothing written to a port not granted";
    EXPECT_EQ(KernelOffersPortIo(io.Io()), c.refusal != ENOSYS);
  }
  EXPECT_FALSE(KernelOffersPortIo(PortIo{})) << "a processor without port instructions";
}

}  // namespace
}  // namespace nibblewire
