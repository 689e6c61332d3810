// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated 48K against the real server over a virtual cable: a small Z80
// program asks through port 0x7F for the catalogue, takes the listing to
// its end bytes, and ends the server with X, which exits with 0.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "machine/interface_lines.h"
#include "tests/machine/booted_spectrum.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_root.h"
#include "tools/spectrum48/cable_lines.h"

namespace nibblewire::testing {
namespace {

// Reads the whole file unformatted; one that cannot be opened gives an empty vector, not an error.
std::vector<unsigned char> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ServerLink, TheEmulatedSpectrumListsTheCatalogueAndEndsTheServer) {
  TempRoot root;
  root.WriteFile("HELLO.TAP", ReadBytes(NIBBLEWIRE_SAMPLES_DIR "/hello.tap"));
  const std::filesystem::path cable = root / "cable";
  ServerProcess server = StartVirtualServer(root.path(), cable);
  // One deadline covers both waits below, so a slow server start leaves the Z80 program less time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The cable file must exist before CableLines is built, which throws on a cable nobody made.
  while (!std::filesystem::exists(cable) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(std::filesystem::exists(cable)) << server.StandardError();

  const auto spectrum = BootedSpectrum();
  spectrum48::CableLines lines(cable);
  spectrum->JoinInterface(&lines);
  const std::vector<unsigned char> probe = ReadBytes(NIBBLEWIRE_CABLE_PROBE);
  for (std::size_t i = 0; i < probe.size(); ++i) spectrum->Poke(static_cast<std::uint16_t>(0x8000 + i), probe[i]);
  spectrum->SetRegister(regPC, 0x8000);
  while (!spectrum->Halted() && std::chrono::steady_clock::now() < deadline) {
    // Steps run in batches of 10000 so the clock is read once per batch; the inner check stops at
    // the HALT itself.
    for (int i = 0; i < 10000 && !spectrum->Halted(); ++i) spectrum->Step();
  }
  ASSERT_TRUE(spectrum->Halted()) << "the Spectrum's side did not finish";

  // The probe leaves the listing's end address low byte first, one past the last byte: 0x34 then
  // 0xA1 gives 0xA134.
  const auto end = static_cast<std::uint16_t>(spectrum->Peek(0x9FFE) | spectrum->Peek(0x9FFF) << 8);
  // At least three bytes from 0xA000, which also keeps the iterator range below from running
  // backwards.
  ASSERT_GT(end, 0xA002);
  const std::string listing(spectrum->Memory().begin() + 0xA000, spectrum->Memory().begin() + end);
  EXPECT_THAT(listing, ::testing::HasSubstr("HELLO."));
  EXPECT_THAT(listing, ::testing::EndsWith("\r\x80"));
  EXPECT_GT(spectrum->counters().interface_reads, 0u);
  // Nothing here interrupts the server, so exit code 0 comes from the probe's own request to end.
  EXPECT_EQ(server.Wait(), 0) << server.StandardError();
}

}  // namespace
}  // namespace nibblewire::testing
