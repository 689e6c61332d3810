// SPDX-License-Identifier: GPL-3.0-or-later
// Proves how nibblewire reaches the printer port: the ppdev device is the one
// whose base-addr (decimal) equals LinkPort, direct I/O is the fall-back, and
// when both fail the one line names the address and both reasons. Runs on a
// fake /proc tree with fake backends, plus the real ppdev backend's refusals.
#include "port/printer_port.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "port/ppdev_port.h"
#include "spectrum_side/simulated_spectrum.h"
#include "tests/support/fake_ppdev_kernel.h"
#include "tests/support/temp_root.h"

namespace nibblewire {
namespace {

using testing::TempRoot;

// A fake system: /proc entries written into a TempRoot, and backends that
// record what they were asked for and fail with a given reason when told to.
class PortSelection : public ::testing::Test {
 protected:
  PortSelection() {
    system_.parport_proc = root_ / "proc";
    system_.device_directory = root_ / "dev";
    system_.open_ppdev = [this](const std::filesystem::path& device) -> std::unique_ptr<Port> {
      ppdev_asked_.push_back(device);
      if (!ppdev_failure_.empty()) throw PortUnavailable(ppdev_failure_);
      return std::make_unique<ScriptedPort>(std::vector<std::uint8_t>{});
    };
    system_.open_direct_io = [this](std::uint16_t link_port) -> std::unique_ptr<Port> {
      direct_asked_.push_back(link_port);
      if (!direct_failure_.empty()) throw PortUnavailable(direct_failure_);
      return std::make_unique<ScriptedPort>(std::vector<std::uint8_t>{});
    };
  }
  void AddParport(const std::string& name, const std::string& base_addr) {
    root_.WriteFile("proc/" + name + "/base-addr", std::vector<unsigned char>(base_addr.begin(), base_addr.end()));
  }

  std::string FailureOf(std::uint16_t link_port) {
    try {
      OpenPrinterPortOn(link_port, system_);
    } catch (const PortUnavailable& failure) {
      return failure.what();
    }
    return "the port was reached";
  }

  TempRoot root_;
  PrinterPortSystem system_;
  std::vector<std::filesystem::path> ppdev_asked_;
  std::vector<std::uint16_t> direct_asked_;
  std::string ppdev_failure_, direct_failure_;
};

TEST_F(PortSelection, FindsTheDeviceWhoseDecimalBaseAddressIsLinkPort) {
  AddParport("parport0", "632\t1656\n");   // 0x278
  AddParport("parport1", "888\t1912\n");   // 0x378
  AddParport("parport10", "888\t-1\n");    // a second card at 0x378: parport1 comes first
  AddParport("parport2", "0x378\t0\n");    // not decimal: no match
  AddParport("parport3", "378\t0\n");      // decimal 378 is 0x17A
  AddParport("default", "888\n");          // not a port
  root_.WriteFile("proc/parport4/other", {});  // no base-addr at all
  struct Case {
    std::uint16_t link_port;
    std::optional<std::string> device;
  };
  const Case cases[] = {{0x378, "parport1"}, {0x278, "parport0"}, {0x3E8, std::nullopt}, {0x17A, "parport3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link_port);
    const std::optional<std::filesystem::path> found = FindPpdevDevice(c.link_port, system_);
    if (c.device) {
      EXPECT_EQ(found, root_ / ("dev/" + *c.device));
    } else {
      EXPECT_EQ(found, std::nullopt);
    }
  }
}

TEST_F(PortSelection, PrefersPpdevAndFallsBackToDirectIo) {
  AddParport("parport0", "888\t1912\n");
  OpenPrinterPortOn(0x378, system_);
  EXPECT_EQ(ppdev_asked_, std::vector<std::filesystem::path>{root_ / "dev/parport0"});
  EXPECT_TRUE(direct_asked_.empty());

  OpenPrinterPortOn(0x278, system_);  // no device there
  EXPECT_EQ(ppdev_asked_.size(), 1u);
  EXPECT_EQ(direct_asked_, std::vector<std::uint16_t>{0x278});

  ppdev_failure_ = "permission denied on /dev/parport0 (join group lp)";
  OpenPrinterPortOn(0x378, system_);  // the device refuses: direct I/O is tried
  EXPECT_EQ(direct_asked_, (std::vector<std::uint16_t>{0x278, 0x378}));
}

// The kernel refuses the exclusive claim (lp is registered): the port is
// claimed shared and the one line says so; an exclusive claim says nothing.
TEST_F(PortSelection, ASharedClaimIsToldInOneLine) {
  AddParport("parport0", "888\t1912\n");
  testing::FakePpdevKernel kernel;
  system_.open_ppdev = [&kernel](const std::filesystem::path& device) -> std::unique_ptr<Port> {
    return std::make_unique<PpdevPort>(device, kernel.Kernel());
  };
  std::vector<std::string> notes;
  system_.note = [&notes](const std::string& line) { notes.push_back(line); };
  OpenPrinterPortOn(0x378, system_);
  EXPECT_EQ(notes, std::vector<std::string>{});

  kernel.other_driver = true;
  OpenPrinterPortOn(0x378, system_);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].rfind("claimed " + (root_ / "dev/parport0").string() + " shared: the kernel refused exclusive "
                           "access (no such device or address)",
                           0),
            0u)
      << notes[0];
  EXPECT_TRUE(direct_asked_.empty());
}

TEST_F(PortSelection, NamesTheAddressAndEveryReasonWhenNothingReachesThePort) {
  AddParport("parport0", "888\t1912\n");
  ppdev_failure_ = "permission denied on /dev/parport0 (join group lp)";
  direct_failure_ = "no direct I/O: operation not permitted (needs root)";
  EXPECT_EQ(FailureOf(0x378),
            "cannot reach the printer port at 0x378: permission denied on /dev/parport0 (join group lp); "
            "no direct I/O: operation not permitted (needs root)");
  // No /proc tree at all, as on a machine without parallel ports.
  system_.parport_proc = root_ / "missing";
  EXPECT_EQ(FailureOf(0x3E8),
            "cannot reach the printer port at 0x3E8: the kernel knows no parallel port at that address; "
            "no direct I/O: operation not permitted (needs root)");
}

// The real ppdev backend on paths that are no ppdev device.
TEST(PpdevPort, SaysWhyADeviceCannotBeUsed) {
  TempRoot root;
  struct Case {
    std::string device;
    std::string reason;
  };
  root.WriteFile("plain", {0});
  const Case cases[] = {
      {"missing", "no such file or directory on " + (root / "missing").string() + " (load the ppdev module)"},
      {"plain", "cannot claim " + (root / "plain").string() + ": inappropriate ioctl for device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    try {
      PpdevPort port(root / c.device);
      FAIL() << "opened";
    } catch (const PortUnavailable& failure) {
      EXPECT_EQ(failure.what(), c.reason);
    }
  }
}

}  // namespace
}  // namespace nibblewire
