// SPDX-License-Identifier: GPL-3.0-or-later
// Files and directories removed from under the server by someone else: an
// image removed while it is current still loads through its open handle
// until a request opens it again by name (the bulk path's second handle, a
// snapshot's reopening, a save's bulk run), which ends the program with 2;
// a current directory removed makes a new image's path not found (3) while
// the listing goes on finding nothing; and an image removed between a
// listing and the O that names it is created anew, empty.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "dos/file_error.h"
#include "server/command_loop.h"
#include "tests/support/tap_builder.h"
#include "tests/support/tape_server.h"

namespace nibblewire::testing {
namespace {

using ::testing::ElementsAreArray;
namespace fs = std::filesystem;

const Bytes kLongBlock = TapBlock(0xFF, PatternBytes(300, 1));  // N = 302: its loads take the bulk path

void SendText(TapeServer& server, std::string_view text) { server.spectrum.Send(CountedText(text)); }

TEST(RemovedFile, CurrentImageLoadsThroughItsHandleUntilItIsOpenedByName) {
  TapeServer server;
  server.root.WriteFile("GAME.TAP", kLongBlock);
  server.Open("game");
  fs::remove(server.root / "GAME.TAP");
  // A short load reads the file a byte at a time through the handle that
  // stays open.
  EXPECT_THAT(server.Load(10), ElementsAreArray(Slice(kLongBlock, 2, 12)));
  // A long one reads whole records through a second handle, opened by name.
  server.spectrum.Receive(1);
  server.spectrum.Send({0x2C, 0x01});  // D = 300
  EXPECT_EQ(FileErrorCodeOf([&] { RunCommand(server.state, 'L'); }), kFileNotFound);
}

TEST(RemovedFile, SnapshotOrSaveThatReopensAGoneImageEndsWithFileNotFound) {
  struct Case {
    const char* name;
    const char* file;
    char letter;
    Bytes spectrum_sends;
  };
  const Case cases[] = {
      {"L on a snapshot reopens it", "GAME.SNA", 'L', {}},
      {"S whose bulk run reopens the image", "GAME.TAP", 'S', Join({{0x2C, 0x01}, Slice(kLongBlock, 2, 302)})},
      {"S of a block short enough for the open handle", "GAME.TAP", 'S', {0x02, 0x00, 0xFF, 0x01, 0x02, 0xFC}},
      {"S into a TZX image", "GAME.TZX", 'S', {0x02, 0x00, 0xFF, 0x01, 0x02, 0xFC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TapeServer server;
    server.root.WriteFile(c.file, Bytes(49179, 0));
    server.Open(c.file);
    fs::remove(server.root / c.file);
    server.spectrum.Send(c.spectrum_sends);
    EXPECT_EQ(FileErrorCodeOf([&] { RunCommand(server.state, static_cast<std::uint8_t>(c.letter)); }),
              kFileNotFound);
    EXPECT_TRUE(server.spectrum.TakeReceived().empty()) << "nothing went out";
    if (c.letter == 'S') {
      EXPECT_FALSE(server.spectrum.Finished()) << "the save took no byte before it ended";
    }
  }
}

TEST(RemovedFile, RemovedCurrentDirectoryListsNothingAndRefusesNewImages) {
  TapeServer server;
  server.root.WriteFile("TAPES/ONE.TAP", kLongBlock);
  SendText(server, "CD TAPES");
  server.Run('C');
  fs::remove_all(server.root / "TAPES");

  // The closing line, the footer (its directory line keeps the name the
  // directory had), no subdirectories, the end.
  const std::string expected = "NO FILES FOUND\r" "\rC:\\TAPES\\*.TAP\r" "\r\x80";
  SendText(server, "");
  server.spectrum.Receive(expected.size());
  const Bytes listing = server.Run('D');
  EXPECT_EQ(std::string(listing.begin(), listing.end()), expected);

  SendText(server, "new");
  EXPECT_EQ(FileErrorCodeOf([&] { RunCommand(server.state, 'O'); }), kPathNotFound);
  EXPECT_FALSE(fs::exists(server.root / "NEW.TAP"));
}

TEST(RemovedFile, ImageGoneBetweenListingAndOpenIsCreatedAnewEmpty) {
  TapeServer server;
  server.root.WriteFile("GAME.TAP", kLongBlock);
  fs::remove(server.root / "GAME.TAP");  // after the Spectrum saw it listed
  server.Open("game");
  EXPECT_EQ(fs::file_size(server.root / "GAME.TAP"), 0u);
  EXPECT_THAT(server.Load(2), ElementsAreArray<std::uint8_t>({0xE9, 0x01, 0x02, 0x03}))
      << "the new image is empty: the flag 233 and filler";
}

}  // namespace
}  // namespace nibblewire::testing
