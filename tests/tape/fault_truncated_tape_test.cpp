// SPDX-License-Identifier: GPL-3.0-or-later
// A tape image cut short by someone else while it is the CurrentTape: each
// later L sends what the shortened file and the read head give (the stored
// bytes, filler past the new end, the rewind when the head lies beyond it),
// a head left with one or two bytes ends the program with a short read, and
// a save appends at the new end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "dos/file_error.h"
#include "server/command_loop.h"
#include "tests/support/tape_server.h"

namespace nibblewire::testing {
namespace {

using ::testing::ElementsAreArray;

// Three blocks, 20 bytes: A at 0, B at 7, C at 15.
const Bytes kTape = {
    0x05, 0x00, 0x00, 0xA1, 0xA2, 0xA3, 0xA0,        // A: N = 5, flag 00, 3 data bytes, checksum
    0x06, 0x00, 0xFF, 0xB1, 0xB2, 0xB3, 0xB4, 0xFB,  // B: N = 6, flag FF, 4 data bytes, checksum
    0x03, 0x00, 0xFF, 0xC1, 0x3E,                    // C: N = 3, flag FF, 1 data byte, checksum
};
const Bytes kBlockA = {0x00, 0xA1, 0xA2, 0xA3, 0xA0};  // as L sends it, flag first

// GAME.TAP current with one block loaded, so that the read head is on
// block B (offset 7), and then the file cut to length bytes.
std::unique_ptr<TapeServer> LoadedOnceThenCutTo(std::uintmax_t length) {
  auto server = std::make_unique<TapeServer>();
  server->root.WriteFile("GAME.TAP", kTape);
  server->Open("game");
  EXPECT_THAT(server->Load(3), ElementsAreArray(kBlockA));
  std::filesystem::resize_file(server->root / "GAME.TAP", length);
  return server;
}

TEST(TruncatedTape, LoadsWhatTheShortenedFileHolds) {
  struct Case {
    const char* name;
    std::uintmax_t length;
    std::uint16_t wanted;
    Bytes sent;        // by the L after the cut
    Bytes sent_next;   // by the L after that, wanting 3
  };
  const Case cases[] = {
      // The head's block keeps its length field and flag and one data byte:
      // its stored bytes, then filler counted from the first byte of the run;
      // the next block would lie past the end, so the tape rewinds.
      {"cut inside the head's block", 11, 4, {0xFF, 0xB1, 0x02, 0x03, 0x04, 0x05}, kBlockA},
      // The head lies past the new end: the load rewinds to block A, whose
      // data now end early.
      {"cut before the head", 5, 3, {0x00, 0xA1, 0xA2, 0x03, 0x04}, {0x00, 0xA1, 0xA2, 0x03, 0x04}},
      // Nothing left: the flag of an empty image and filler from 1.
      {"emptied", 0, 3, {0xE9, 0x01, 0x02, 0x03, 0x04}, {0xE9, 0x01, 0x02, 0x03, 0x04}},
      // Cut exactly after block B: B loads whole, then the tape wraps to A.
      {"cut after the head's block", 15, 4, {0xFF, 0xB1, 0xB2, 0xB3, 0xB4, 0xFB}, kBlockA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<TapeServer> server = LoadedOnceThenCutTo(c.length);
    EXPECT_THAT(server->Load(c.wanted), ElementsAreArray(c.sent));
    EXPECT_THAT(server->Load(3), ElementsAreArray(c.sent_next));
  }
}

TEST(TruncatedTape, HeadLeftWithOneOrTwoBytesEndsWithAShortRead) {
  for (const std::uintmax_t length : {8u, 9u}) {  // block B's low length byte alone, or both length bytes
    SCOPED_TRACE(length);
    const std::unique_ptr<TapeServer> server = LoadedOnceThenCutTo(length);
    server->spectrum.Receive(1);  // the flag, which never comes
    EXPECT_EQ(FileErrorCodeOf([&] { RunCommand(server->state, 'L'); }), kShortRead);
    EXPECT_TRUE(server->spectrum.TakeReceived().empty()) << "nothing is sent before the failed read";
  }
}

TEST(TruncatedTape, SaveAfterTheCutAppendsAtTheNewEnd) {
  const std::unique_ptr<TapeServer> server = LoadedOnceThenCutTo(7);  // block A alone is left
  server->SaveBlock(0x42, {0x99});
  EXPECT_THAT(server->HostFile("GAME.TAP"), ElementsAreArray<std::uint8_t>({
                                               0x05, 0x00, 0x00, 0xA1, 0xA2, 0xA3, 0xA0,  // block A
                                               0x03, 0x00, 0x42, 0x99, 0xDB,              // the saved block
                                           }));
  EXPECT_THAT(server->Load(3), ElementsAreArray(kBlockA)) << "after a save the next load starts at block A";
}

}  // namespace
}  // namespace nibblewire::testing
