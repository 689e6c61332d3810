// SPDX-License-Identifier: GPL-3.0-or-later
// The interface's two backends. On a virtual cable the Spectrum's side writes
// byte 1 (its nibble on bits 3-6, bit 7 set while D4 is 0) and reads byte 0's
// five lines, attaching shows the idle 0x80, a change of the lines wakes a
// sleeping server, and a cable nobody made, or one another Spectrum side
// holds, cannot be joined. The scripted PC peer, played against the project's reference
// Spectrum handshake, moves bytes both ways exactly.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "machine/interface_lines.h"
#include "port/port.h"
#include "spectrum_side/spectrum_handshake.h"
#include "tests/support/tap_builder.h"
#include "tests/support/temp_root.h"
#include "tools/spectrum48/cable_lines.h"
#include "tools/spectrum48/scripted_peer.h"

namespace nibblewire::testing {
namespace {

using spectrum48::CableLines;
using spectrum48::ScriptedPeer;

TEST(CableLines, WritesTheStatusByteAndReadsTheDataLines) {
  TempRoot root;
  CableFile server(root / "cable", CableFile::Missing::Create);
  server.Store(kCableStatusByte, 0x00);
  CableLines lines(root / "cable");
  EXPECT_EQ(server.Load(kCableStatusByte), 0x80);  // attached: idle

  struct Case {
    std::uint8_t latched, status;
  };
  const Case writes[] = {{0x00, 0x80}, {0x10, 0x00}, {0x05, 0xA8}, {0x15, 0x28}, {0x0F, 0xF8}, {0x1F, 0x78}};
  for (const Case& c : writes) {
    lines.Write(c.latched);
    EXPECT_EQ(server.Load(kCableStatusByte), c.status) << "D0-D4 " << int(c.latched);
  }
  for (int data : {0x00, 0x08, 0x1A, 0xFF}) {
    server.Store(kCableDataByte, static_cast<std::uint8_t>(data));
    EXPECT_EQ(lines.Read(), data & 0x1F);
  }
}

// A server asleep while it waits for a letter is woken by the Spectrum's
// strobe 0, not left to find it when its sleep runs out; a write that
// changes nothing wakes nobody.
TEST(CableLines, AChangeOfTheLinesWakesASleepingServer) {
  TempRoot root;
  CableFile server(root / "cable", CableFile::Missing::Create);
  CableLines lines(root / "cable");
  lines.Write(0x00);  // the idle lines again: no change
  auto woken = std::async(std::launch::async,
                          [&server] { return server.SleepUntilStatusChanges(0x80, std::chrono::milliseconds(900)); });
  while ((server.Load(kCableDataByte) & kServerSleeps) == 0 &&
         woken.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    std::this_thread::yield();
  }
  lines.Write(0x18);  // nibble 8, strobe 0
  EXPECT_TRUE(woken.get()) << "the server slept its time out";
}

TEST(CableLines, ACableNobodyMadeOrAnotherSideHoldsCannotBeJoined) {
  TempRoot root;
  EXPECT_THROW(CableLines(root / "no-cable"), PortUnavailable);
  EXPECT_FALSE(std::filesystem::exists(root / "no-cable"));
  CableFile other(root / "cable", CableFile::Missing::Create);
  other.AttachSpectrum();
  EXPECT_THROW(CableLines(root / "cable"), SpectrumSideAttached);
}

// The reference Spectrum and the peer step each other until neither moves.
void Exchange(SpectrumHandshake& spectrum, ScriptedPeer& peer) {
  for (int round = 0; round < 100000 && !(spectrum.Finished() && peer.Finished()); ++round) {
    const std::uint8_t status = spectrum.Step(peer.Read());
    // The status register back to the lines the Spectrum latched.
    peer.Write(static_cast<std::uint8_t>((status >> 3 & 0x0F) | ((status & 0x80) ? 0x00 : 0x10)));
  }
  ASSERT_TRUE(spectrum.Finished() && peer.Finished()) << "the handshake stuck";
}

TEST(ScriptedPeer, MovesBytesBothWaysWithTheReferenceSpectrum) {
  const Bytes to_spectrum = Join({Bytes{0x00, 0xFF, 0x88, 0x0F, 0xF0}, PatternBytes(200, 3)});
  const Bytes to_pc = Join({Bytes{'L', 0x00, 0x80, 0x08}, PatternBytes(100, 4)});
  SpectrumHandshake spectrum;
  ScriptedPeer peer;
  spectrum.Send(to_pc);
  peer.Take(to_pc.size());
  Exchange(spectrum, peer);
  spectrum.Receive(to_spectrum.size());
  peer.Give(to_spectrum);
  Exchange(spectrum, peer);
  EXPECT_EQ(peer.taken(), to_pc);
  EXPECT_EQ(spectrum.received(), to_spectrum);
  EXPECT_EQ(peer.bytes_given(), to_spectrum.size());
  EXPECT_EQ(peer.bytes_taken(), to_pc.size());
}

// The data register after each OUT of the Spectrum's, taking the byte 0x3A:
// the PC waits with nibble 8, echoes each nibble with its strobe until the
// Spectrum's strobe goes back to 1, and shows each nibble once taken.
TEST(ScriptedPeer, EchoesEachNibbleAsTheServerDoes) {
  ScriptedPeer peer;
  peer.Take(1);
  EXPECT_EQ(peer.Read(), 0x08);
  struct Case {
    std::uint8_t latched, data;  // the Spectrum's D0-D4 (D4 = 1: strobe 0), the PC's data register
  };
  const Case steps[] = {{0x13, 0x13}, {0x13, 0x13}, {0x03, 0x03}, {0x1A, 0x1A}, {0x0A, 0x0A}};
  for (const Case& c : steps) {
    peer.Write(c.latched);
    EXPECT_EQ(peer.Read(), c.data) << "after " << int(c.latched);
  }
  EXPECT_EQ(peer.taken(), Bytes{0x3A});
  EXPECT_TRUE(peer.Finished());
}

}  // namespace
}  // namespace nibblewire::testing
