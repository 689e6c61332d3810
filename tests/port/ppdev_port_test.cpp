// SPDX-License-Identifier: GPL-3.0-or-later
// Proves how the ppdev backend claims the port, on a fake kernel: exclusive
// access when the kernel grants it; when it refuses (another driver, lp as a
// rule, is registered on the port) the device is opened anew and claimed
// shared, with one line that says so; a port that refuses both is
// unavailable with the kernel's reason, and no descriptor is left open.
#include "port/ppdev_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/support/fake_ppdev_kernel.h"

namespace nibblewire {
namespace {

using ::testing::ElementsAre;
using testing::FakePpdevKernel;

TEST(PpdevClaim, ExclusiveWhenTheKernelGrantsIt) {
  FakePpdevKernel kernel;
  {
    PpdevPort port("/dev/parport0", kernel.Kernel());
    EXPECT_EQ(port.claim(), PpdevClaim::Exclusive);
    EXPECT_EQ(port.SharingNote(), "");
  }
  EXPECT_THAT(kernel.calls, ElementsAre("open /dev/parport0", "PPEXCL 3", "PPCLAIM 3", "PPSETMODE 3", "PPDATADIR 3",
                                        "PPRELEASE 3", "close 3"));
}

TEST(PpdevClaim, SharedWithOneLineWhenAnotherDriverHoldsThePort) {
  FakePpdevKernel kernel;
  kernel.other_driver = true;
  {
    PpdevPort port("/dev/parport0", kernel.Kernel());
    EXPECT_EQ(port.claim(), PpdevClaim::Shared);
    EXPECT_EQ(port.SharingNote(),
              "claimed /dev/parport0 shared: the kernel refused exclusive access (no such device or address), as it "
              "does while another driver such as lp is registered on the port; print jobs wait while nibblewire runs "
              "(sudo modprobe -r lp gives it the port alone)");
  }
  // The refused descriptor keeps asking for exclusive access: a new one claims.
  EXPECT_THAT(kernel.calls, ElementsAre("open /dev/parport0", "PPEXCL 3", "PPCLAIM 3", "close 3", "open /dev/parport0",
                                        "PPCLAIM 4", "PPSETMODE 4", "PPDATADIR 4", "PPRELEASE 4", "close 4"));
  EXPECT_TRUE(kernel.open.empty());
}

TEST(PpdevClaim, APortThatRefusesBothClaimsIsUnavailable) {
  FakePpdevKernel kernel;
  kernel.claim_error = EBUSY;
  try {
    PpdevPort port("/dev/parport0", kernel.Kernel());
    FAIL() << "claimed";
  } catch (const PortUnavailable& failure) {
    EXPECT_STREQ(failure.what(), "cannot claim /dev/parport0: device or resource busy");
  }
  EXPECT_TRUE(kernel.open.empty()) << "a descriptor was left open";
}

}  // namespace
}  // namespace nibblewire
