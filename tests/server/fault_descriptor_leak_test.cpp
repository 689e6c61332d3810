// SPDX-License-Identifier: GPL-3.0-or-later
// Handles do not leak: over 10,000 O, E and L requests (tape loads on the
// byte path and on the bulk path with its second handle, snapshot loads that
// reopen their file, erases of the current image, of another and of none),
// with saves, directory changes and listings among them, the server holds
// exactly as many descriptors open between requests as after start-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "tests/support/tap_builder.h"
#include "tests/support/tape_server.h"

namespace nibblewire::testing {
namespace {

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

void SendText(TapeServer& server, std::string_view text) { server.spectrum.Send(CountedText(text)); }

// L on a snapshot: the Spectrum's side of blocks 1 and 2, and of blocks 3
// to 5 when the snapshot is loadable. Returns the bytes that came.
Bytes LoadSnapshot(TapeServer& server, bool loadable) {
  const std::uint16_t asked[] = {17, 23, 17, 6912, 42240};
  for (int block = 0; block < (loadable ? 5 : 2); ++block) {
    if (block > 0) server.spectrum.Send({'L'});
    server.spectrum.Receive(1);
    server.spectrum.Send({static_cast<std::uint8_t>(asked[block] & 0xFF), static_cast<std::uint8_t>(asked[block] >> 8)});
    server.spectrum.Receive(std::size_t{asked[block]} + 1);
  }
  return server.Run('L');
}

TEST(DescriptorLeak, TenThousandOpenEraseAndLoadRequestsLeaveNoHandleOpen) {
  TapeServer server;
  const Bytes tape = Join({TapBlock(0x00, PatternBytes(17, 1)), TapBlock(0xFF, PatternBytes(300, 2))});
  server.root.WriteFile("GAME.TAP", tape);
  Bytes sna(49179, 0);
  sna[24] = 0x80;  // SP 0x8000: a stack in RAM, above the restart stub
  server.root.WriteFile("SNAP.SNA", sna);
  server.root.WriteFile("SHORT.Z80", Bytes(12, 0));  // too short: the loader alone goes out, marked bad
  const std::size_t baseline = OpenDescriptors();

  int requests = 0;
  for (int round = 0; requests < 10000; ++round) {
    server.Open("game");
    EXPECT_EQ(server.Load(17).size(), 19u);    // the byte path
    EXPECT_EQ(server.Load(300).size(), 302u);  // the bulk path
    server.Open("spare");
    server.Erase("spare");  // the current image: the ScratchTape is opened in its place
    server.Open("short.z80");
    EXPECT_EQ(LoadSnapshot(server, false).size(), 44u);
    server.Erase("game");  // not the current image
    server.root.WriteFile("GAME.TAP", tape);
    server.Erase("nothere");
    requests += 9;
    if (round % 10 == 0) {
      server.Open("snap.sna");
      EXPECT_EQ(LoadSnapshot(server, true).size(), 49219u);
      server.Open("game");
      server.SaveBlock(0xFF, PatternBytes(200, 3));  // a bulk run: the image is closed and opened again
      SendText(server, "CD TEMP");
      server.Run('C');
      SendText(server, "CD ..");
      server.Run('C');
      // D with the default mask: GAME in the first column, the footer of the
      // root, the subdirectory TEMP, the end.
      SendText(server, "");
      server.spectrum.Receive(11 + 12 + 16 + 2);
      const Bytes listing = server.Run('D');
      EXPECT_EQ(listing.back(), 0x80);
      requests += 7;
    }
    ASSERT_EQ(OpenDescriptors(), baseline) << "after " << requests << " requests";
  }
}

}  // namespace
}  // namespace nibblewire::testing
