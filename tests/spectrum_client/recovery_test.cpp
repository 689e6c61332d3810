// SPDX-License-Identifier: GPL-3.0-or-later
// The client's way back into step at its first request, against
// nibblewire-virtual left mid-name by another Spectrum side on the same cable:
// a byte of an O name half sent (the server waits for its low nibble), and a
// count just sent (the server shows its low nibble once more on its way to
// the name's first byte). Each time the server takes only characters that a
// name may hold, lives on, and the request after the recovery is answered.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <functional>

#include "port/virtual_cable.h"
#include "spectrum_side/spectrum_handshake.h"
#include "tests/spectrum_client/client_session.h"
#include "tests/support/tap_builder.h"

namespace nibblewire::testing {
namespace {

// A Spectrum side that attaches to the cable, sends the first `nibbles`
// nibbles of the bytes and leaves. before_last_strobe runs once the server
// has echoed the last nibble, before the strobe 1 that ends it is shown.
void SendNibblesAndLeave(const std::filesystem::path& cable_path, const Bytes& bytes, int nibbles,
                         const std::function<void()>& before_last_strobe = {}) {
  CableFile cable(cable_path, CableFile::Missing::Fail);
  cable.AttachSpectrum();
  SpectrumHandshake spectrum;
  spectrum.Send(bytes);
  std::uint8_t shown = cable.Load(kCableStatusByte);
  int sent = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sent < nibbles) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the server took " << sent << " nibbles";
    const std::uint8_t status = spectrum.Step(cable.Load(kCableDataByte));
    if (status == shown) continue;
    const bool ends_nibble = (status & SpectrumHandshake::kIdleStatus) != 0;
    if (ends_nibble && ++sent == nibbles && before_last_strobe) before_last_strobe();
    cable.Store(kCableStatusByte, status);
    cable.WakeSleepingServer();
    shown = status;
  }
}

// The bytes of O with a three-letter name.
Bytes OpenRequest(const std::string& name) {
  Bytes bytes = {'O', static_cast<std::uint8_t>(name.size()), 0};
  for (const char character : name) bytes.push_back(static_cast<std::uint8_t>(character));
  return bytes;
}

void ExpectAliveAndInStep(ClientSession& session) {
  ASSERT_EQ(session.Report(), kReportOk) << session.Screen() << session.server().StandardError();
  EXPECT_NE(session.Screen().find("   ALPHA."), std::string::npos) << session.Screen();
  EXPECT_EQ(session.Quit(), 0) << session.server().StandardError();
}

// O's first name character '!' (0x21) cut after its high nibble 2: given back
// as the low nibble, it would make '"' (0x22), which no name may hold, and O
// of that name would end the server. The first nibble's probe (1) completes
// it as '!' again. The client here is a copy saved after use, whose state
// says in step: each call starts from an unknown state all the same. The
// server is held up for 50 ms as the probe is shown, as a busy PC may keep
// it from running: the probe waits for it.
TEST(ClientRecovery, AByteHalfSentIsCompletedWithACharacterNamesMayHold) {
  ClientSession session;
  session.root().WriteFile("ALPHA.TAP", {});
  session.StartServer();
  SendNibblesAndLeave(session.cable(), OpenRequest("!AB"), 7);
  session.Join();
  session.spectrum().Poke(Symbol("out_of_step"), 0);
  ASSERT_TRUE(session.RequestUntil("CAT", Symbol("rc_probe")));
  const std::jthread resume = session.HoldUpServer(std::chrono::milliseconds(50));
  ASSERT_TRUE(session.spectrum().RunUntilWaitingForKey(kCommandFrames)) << session.Screen();
  ExpectAliveAndInStep(session);
}

// The server frozen in the instant after O's count, showing the low nibble
// 0 of its high byte once more (the write it makes next) before it shows 8
// for the name's first byte; it goes on just after the client's first look
// at the lines. Taken as the PC's nibble, that 0 would become a name that
// starts with a 0 byte, an empty name, and O of it would end the server.
TEST(ClientRecovery, TheLowNibbleShownOnceAfterAByteIsNotTakenForANewOne) {
  ClientSession session;
  session.root().WriteFile("ALPHA.TAP", {});
  session.StartServer();
  const pid_t server = session.server().pid();
  SendNibblesAndLeave(session.cable(), OpenRequest("XYZ"), 6, [server] {
    ::kill(server, SIGSTOP);
    int status = 0;
    ::waitpid(server, &status, WUNTRACED);
  });
  CableFile cable(session.cable(), CableFile::Missing::Fail);
  cable.Store(kCableDataByte, 0x00);
  session.Join();

  ASSERT_TRUE(session.RequestUntil("CAT", Symbol("recover")));
  const std::uint64_t reads = session.spectrum().counters().interface_reads;
  while (session.spectrum().counters().interface_reads == reads) session.spectrum().Step();
  ::kill(server, SIGCONT);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((cable.Load(kCableDataByte) & 0x1F) != 8) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the server did not go on to the name";
  }
  ASSERT_TRUE(session.spectrum().RunUntilWaitingForKey(kCommandFrames)) << session.Screen();
  ExpectAliveAndInStep(session);
}

}  // namespace
}  // namespace nibblewire::testing
