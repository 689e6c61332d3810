// SPDX-License-Identifier: GPL-3.0-or-later
// S on a .TZX image appends a standard-speed block (0x10, pause 1000 ms)
// that libspectrum reads back and tzxlist lists, after the file header when
// the image is empty; the TAP save's rules hold: a block too long for its
// length field is taken and dropped (with a line on stderr), and a save of
// either format that ends early leaves the image as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/command_loop.h"
#include "spectrum_side/simulated_spectrum.h"
#include "tests/support/command_output.h"
#include "tests/support/libspectrum_tzx.h"
#include "tests/support/tap_builder.h"
#include "tests/support/tape_server.h"

namespace nibblewire::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// A CODE header for a screen: type 3, "screen    ", 6912 bytes at 16384.
const Bytes kScreenHeader = {0x03, 0x73, 0x63, 0x72, 0x65, 0x65, 0x6e, 0x20, 0x20, 0x20, 0x20,
                             0x00, 0x1B, 0x00, 0x40, 0x00, 0x80};

TEST(TzxSaving, EmptyImageGetsTheHeaderThenAStandardSpeedBlock) {
  TapeServer server;
  server.Open("new.tzx");  // created empty
  server.Save(2, {0xFF, 0xAA, 0xBB, 0xEE});
  EXPECT_THAT(server.HostFile("NEW.TZX"),
              ElementsAreArray<std::uint8_t>({
                  'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 0x01, 0x14,  // signature, version 1.20
                  0x10,                                                  // standard-speed block
                  0xE8, 0x03,                                            // pause 1000 ms
                  0x04, 0x00,                                            // 4 bytes: flag, data, checksum
                  0xFF, 0xAA, 0xBB, 0xEE,                                // as received
              }));
  EXPECT_EQ(server.CurrentName(), "NEW.TZX");
}

TEST(TzxSaving, SavedTapeReadsBackInLibspectrumAndTzxlistAndLoadsFromTheStart) {
  TapeServer server;
  server.Open("game.tzx");
  const Bytes screen = PatternBytes(6912, 1);
  const Bytes odd = PatternBytes(300, 2);
  server.SaveBlock(0x00, kScreenHeader);
  server.SaveBlock(0xFF, screen);
  server.SaveBlock(0x42, odd);

  const std::vector<Bytes> blocks = LibspectrumDataBlocks(server.HostFile("GAME.TZX"));
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_THAT(blocks[0], ElementsAreArray(Slice(TapBlock(0x00, kScreenHeader), 2, 19)));
  EXPECT_TRUE(blocks[1] == Slice(TapBlock(0xFF, screen), 2, 6914));
  EXPECT_TRUE(blocks[2] == Slice(TapBlock(0x42, odd), 2, 302));

  int status = -1;
  const std::string listing = Output("tzxlist '" + (server.root / "GAME.TZX").string() + "'", status);
  EXPECT_EQ(status, 0) << listing;
  EXPECT_EQ(Occurrences(listing, "Block type 0x10"), 3u) << listing;
  EXPECT_EQ(Occurrences(listing, "(PASS)"), 3u) << listing;
  EXPECT_EQ(Occurrences(listing, "1000 ms"), 3u) << listing;
  EXPECT_THAT(listing, HasSubstr("\"screen    \"")) << listing;

  EXPECT_THAT(server.Load(17), ElementsAreArray(blocks[0])) << "the next load starts at the first block";
}

TEST(TzxSaving, SaveIntoALibspectrumTapeAppendsWithoutASecondHeader) {
  LibspectrumTzx tape;
  tape.Add(LIBSPECTRUM_TAPE_BLOCK_ARCHIVE_INFO).Add(LIBSPECTRUM_TAPE_BLOCK_ROM, Slice(TapBlock(0x00, kScreenHeader), 2, 19));
  const Bytes before = tape.Write();
  TapeServer server;
  server.root.WriteFile("GAME.TZX", before);
  server.Open("game.tzx");
  server.SaveBlock(0xFF, {0x01, 0x02});
  EXPECT_THAT(server.HostFile("GAME.TZX"),
              ElementsAreArray(Join({before, {0x10, 0xE8, 0x03, 0x04, 0x00, 0xFF, 0x01, 0x02, 0xFC}})));
  EXPECT_EQ(LibspectrumDataBlocks(server.HostFile("GAME.TZX")).size(), 2u);
}

// D + 2 would not fit the block's 16-bit length: the bytes are taken, the
// image (still empty here, so without even its header) stays as it was,
// and one line on stderr says why.
TEST(TzxSaving, BlockTooLongForItsLengthIsTakenDroppedAndReported) {
  for (const char* name : {"game", "game.tzx"}) {
    SCOPED_TRACE(name);
    TapeServer server;
    server.Open(name);
    ::testing::internal::CaptureStderr();
    server.Save(65534, PatternBytes(65536, 3));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(server.HostFile(server.CurrentName()).empty());
    EXPECT_EQ(said,
              "nibblewire: a saved block of 65534 data bytes was not stored: a tape block holds at most 65533\n");
  }
}

// The Spectrum stops sending at each stage of a save (the simulated link
// then throws, as a failed write would): the image holds exactly what it
// held before, the TZX header of an image that was empty included.
TEST(TzxSaving, SaveThatEndsEarlyLeavesEitherFormatAsItWas) {
  const Bytes block = TapBlock(0xFF, PatternBytes(6912, 4));  // N = 6914
  struct Case {
    const char* name;
    const char* file;
    Bytes before;
    std::size_t bytes_sent;  // of the 6914 after D
  };
  const Case cases[] = {
      {"TAP, in the bytes that align it", "GAME.TAP", TapBlock(0x00, kScreenHeader), 40},
      {"TAP, in the bulk run", "GAME.TAP", TapBlock(0x00, kScreenHeader), 3000},
      {"TAP, before the last byte", "GAME.TAP", {}, 6913},
      {"empty TZX, in the bytes that align it", "GAME.TZX", {}, 40},
      {"TZX, in the bulk run", "GAME.TZX", Join({{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20}, {0x20, 0, 0}}), 3000},
      {"empty TZX, before the last byte", "GAME.TZX", {}, 6913},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TapeServer server;
    server.root.WriteFile(c.file, c.before);
    server.Open(c.file);
    server.spectrum.Send({0x00, 0x1B});  // D = 6912
    server.spectrum.Send(Slice(block, 2, c.bytes_sent));
    EXPECT_THROW(RunCommand(server.state, 'S'), LinkStalled);
    EXPECT_TRUE(server.HostFile(c.file) == c.before);
  }
}

}  // namespace
}  // namespace nibblewire::testing
