// SPDX-License-Identifier: GPL-3.0-or-later
// Proves that a nibblewire-virtual process whose cable shows what an
// unplugged cable shows on a real port (every status line floating high:
// strobe 0 with nibble 15, so that the server is in the middle of a byte)
// rests instead of spinning: its processor time over two seconds stays well
// below the wall time, measured as the idle benchmark measures it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "port/virtual_cable.h"
#include "spectrum_side/cable_spectrum.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_root.h"

namespace nibblewire::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kTimeout(20);
constexpr std::uint8_t kLinesFloatingHigh = 0x78;  // Busy high reads as strobe 0; nibble 15

TEST(UnpluggedCable, TheServerRestsInTheMiddleOfAByte) {
  TempRoot root;
  const std::filesystem::path cable_path = root.path().parent_path() / "cable";
  std::optional<CableSpectrum> spectrum(std::in_place, cable_path, kTimeout);
  ServerProcess server = StartVirtualServer(root.path(), cable_path);
  spectrum->SendByte('Q');  // started and serving
  spectrum.reset();

  CableFile cable(cable_path, CableFile::Missing::Fail);
  cable.AttachSpectrum();
  cable.Store(kCableStatusByte, kLinesFloatingHigh);
  cable.WakeSleepingServer();
  const auto echo_deadline = Clock::now() + kTimeout;
  while ((cable.Load(kCableDataByte) & 0x1F) != 15 + 16 && Clock::now() < echo_deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(cable.Load(kCableDataByte) & 0x1F, 15 + 16) << "the server echoes nibble 15 and waits for strobe 1";

  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // past the first 50 ms of tight polls
  const double processor_before = server.ProcessorSeconds();
  const auto wall_before = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double processor = server.ProcessorSeconds() - processor_before;
  const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
  EXPECT_LT(processor, 0.1 * wall) << processor << " s of processor time in " << wall << " s";

  server.Interrupt();
  EXPECT_EQ(server.Wait(kTimeout), 255);
}

}  // namespace
}  // namespace nibblewire::testing
