// SPDX-License-Identifier: GPL-3.0-or-later
// The tape requests in a real nibblewire-virtual process over a cable file:
// a session of O, S, L, E and X leaves exactly the expected files, and a
// failed file operation ends the process with the run-time report and its
// number as the exit code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "spectrum_side/cable_spectrum.h"
#include "spectrum_side/request_client.h"
#include "tests/support/server_process.h"
#include "tests/support/tap_builder.h"
#include "tests/support/temp_root.h"

namespace nibblewire::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::MatchesRegex;

constexpr std::chrono::seconds kTimeout(20);

class TapeSession : public ::testing::Test {
 protected:
  std::filesystem::path Cable() const { return root.path().parent_path() / "cable"; }
  // S with a block built from its flag and data: D, then flag, data, checksum.
  static void Save(RequestClient& client, std::uint8_t flag, const Bytes& data) {
    client.Save(Slice(TapBlock(flag, data), 2, data.size() + 2));
  }
  TempRoot root;
};

TEST_F(TapeSession, OpenSaveLoadEraseAndQuitLeaveTheExpectedFiles) {
  ServerProcess server = StartVirtualServer(root.path(), Cable());
  CableSpectrum spectrum(Cable(), kTimeout);
  RequestClient client(spectrum);
  const Bytes header = {0x03, 0x73, 0x63, 0x72, 0x65, 0x65, 0x6e, 0x20, 0x20, 0x20, 0x20,  // CODE "screen    "
                        0x00, 0x1B, 0x00, 0x40, 0x00, 0x80};                              // 6912 at 16384
  const Bytes screen = PatternBytes(6912, 1);

  client.Open("keep");
  Save(client, 0x42, {0x99});
  client.Open("game");
  Save(client, 0x00, header);
  Save(client, 0xFF, screen);
  EXPECT_THAT(client.Load(17), ElementsAreArray(Slice(TapBlock(0x00, header), 2, 19)));
  EXPECT_TRUE(client.Load(6912) == Slice(TapBlock(0xFF, screen), 2, 6914));
  EXPECT_TRUE(root.ReadFile("GAME.TAP") == Join({TapBlock(0x00, header), TapBlock(0xFF, screen)}));
  client.Erase("game");
  client.Quit();

  EXPECT_EQ(server.Wait(kTimeout), 0) << server.StandardError();
  EXPECT_THAT(root.ReadFile("KEEP.TAP"), ElementsAreArray<std::uint8_t>({0x03, 0x00, 0x42, 0x99, 0xDB}));
  EXPECT_FALSE(std::filesystem::exists(root / "GAME.TAP"));
  EXPECT_FALSE(std::filesystem::exists(root / "TEMP" / "UNKNOWN"));  // removed at shut-down
  EXPECT_TRUE(std::filesystem::is_directory(root / "TEMP"));
}

TEST_F(TapeSession, StrayBytesAfterTheLastBlockEndTheProcessWithError100) {
  const Bytes image = {0x03, 0x00, 0x01, 0xAA, 0xAB, 0x05, 0x00};  // a block, then two stray bytes
  root.WriteFile("GAME.TAP", image);
  ServerProcess server = StartVirtualServer(root.path(), Cable());
  CableSpectrum spectrum(Cable(), kTimeout);
  RequestClient client(spectrum);
  client.Open("game");
  EXPECT_THAT(client.Load(1), ElementsAreArray<std::uint8_t>({0x01, 0xAA, 0xAB}));
  spectrum.SendByte('L');  // by hand: it reaches the stray bytes, and no flag can be read

  EXPECT_EQ(server.Wait(kTimeout), 100);
  EXPECT_THAT(server.StandardError(), MatchesRegex("Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}!\r\n"
                                                 "nibblewire: cannot read an image in the served folder: the file ends before the "
                                                 "bytes asked for \\(error 100\\)\n"));
  EXPECT_THAT(root.ReadFile("GAME.TAP"), ElementsAreArray(image));
  EXPECT_TRUE(std::filesystem::exists(root / "TEMP" / "UNKNOWN"));  // left as it was
}

// A TAP under a TZX name is no TZX: its load ends the process with the
// report a TAP cut short gives, and nothing goes out.
TEST_F(TapeSession, FileWithoutTheTzxSignatureEndsTheProcessWithError100) {
  const Bytes image = {0x03, 0x00, 0x01, 0xAA, 0xAB};
  root.WriteFile("GAME.TZX", image);
  ServerProcess server = StartVirtualServer(root.path(), Cable());
  CableSpectrum spectrum(Cable(), kTimeout);
  RequestClient client(spectrum);
  client.Open("game.tzx");
  spectrum.SendByte('L');  // by hand: the server ends before any flag

  EXPECT_EQ(server.Wait(kTimeout), 100);
  EXPECT_THAT(server.StandardError(), MatchesRegex("Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}!\r\n"));
  EXPECT_THAT(root.ReadFile("GAME.TZX"), ElementsAreArray(image));
}

TEST_F(TapeSession, OpenOfADirectoryEndsTheProcessWithError5) {
  std::filesystem::create_directory(root / "GAMES.TAP");
  ServerProcess server = StartVirtualServer(root.path(), Cable());
  CableSpectrum spectrum(Cable(), kTimeout);
  RequestClient client(spectrum);
  client.Open("games");

  EXPECT_EQ(server.Wait(kTimeout), 5);
  EXPECT_THAT(server.StandardError(), MatchesRegex("Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}!\r\n"
                                                 "nibblewire: cannot open GAMES.TAP in the served folder: is a "
                                                 "directory \\(DOS 5, access denied\\)\n"));
  EXPECT_TRUE(std::filesystem::is_directory(root / "GAMES.TAP"));
}

// --verbose: one line per request on standard error, in the order served.
TEST_F(TapeSession, VerboseWritesOneLinePerRequest) {
  ServerProcess server = StartVirtualServer(root.path(), Cable(), {"--verbose"});
  CableSpectrum spectrum(Cable(), kTimeout);
  RequestClient client(spectrum);
  spectrum.SendByte('L');  // by hand: the scratch tape sends nothing
  client.Open("game");
  client.Load(0);  // the empty tape's flag 233 and one byte
  Save(client, 0xFF, {1, 2, 3});
  EXPECT_EQ(client.Load(3).size(), 5u);
  client.Save(Bytes(65537, 0));  // 65535 data bytes: more than a tape block holds
  client.Erase("nothing");
  client.Directory("MD GAMES");
  // D cut short, by hand: at least the start of the listing; the rest comes
  // before the next letter is read.
  spectrum.SendByte('D');
  spectrum.SendText("");
  spectrum.Receive(1);
  server.Interrupt();
  server.Wait(kTimeout);
  const std::string log = server.StandardError();
  EXPECT_THAT(log, ::testing::StartsWith(
                       "nibblewire: L \"c:\\temp\\unknown\": no tape image or snapshot current: nothing sent\n"
                       "nibblewire: O \"GAME.TAP\"\n"
                       "nibblewire: L \"GAME.TAP\": 1 block, 2 bytes sent, the tape is empty: flag 233 sent\n"
                       "nibblewire: S \"GAME.TAP\": 1 block, 5 bytes saved\n"
                       "nibblewire: L \"GAME.TAP\": 1 block, 5 bytes sent\n"
                       "nibblewire: a saved block of 65535 data bytes was not stored: a tape block holds at "
                       "most 65533\n"
                       "nibblewire: S \"GAME.TAP\": a block of 65535 data bytes taken and dropped: a tape block "
                       "holds at most 65533\n"
                       "nibblewire: E \"nothing.tap\": not found\n"
                       "nibblewire: C \"MD GAMES\"\n"));
}

TEST_F(TapeSession, VerboseNamesASnapshotThatIsNotLoadable) {
  root.WriteFile("BAD.SNA", Bytes(100, 0));  // too short to be a snapshot
  ServerProcess server = StartVirtualServer(root.path(), Cable(), {"--verbose"});
  CableSpectrum spectrum(Cable(), kTimeout);
  RequestClient client(spectrum);
  client.Open("bad.sna");
  EXPECT_EQ(client.Load(17).size(), 19u);
  EXPECT_EQ(client.Load(23).size(), 25u);
  client.Quit();
  EXPECT_EQ(server.Wait(kTimeout), 0);
  EXPECT_EQ(server.StandardError(),
            "nibblewire: O \"BAD.SNA\"\n"
            "nibblewire: L \"BAD.SNA\": 2 blocks, not loadable: too short\n"
            "nibblewire: X\n");
}

}  // namespace
}  // namespace nibblewire::testing
