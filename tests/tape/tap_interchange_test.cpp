// SPDX-License-Identifier: GPL-3.0-or-later
// Tapes cross to and from third-party tools unchanged: a tape written by a
// run of saves reads back in libspectrum with the same blocks and lists in
// tzxlist with every checksum passing, and tapes made by zmakebas and by
// libspectrum's writer are served block for block, looping to the first.
#include <libspectrum.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "tests/support/command_output.h"
#include "tests/support/libspectrum_tzx.h"
#include "tests/support/tap_builder.h"
#include "tests/support/tape_server.h"

namespace nibblewire::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// A TAP from libspectrum's own writer, one ROM block per given block.
Bytes LibspectrumTape(const std::vector<Bytes>& blocks) {
  libspectrum_init();
  libspectrum_tape* tape = libspectrum_tape_alloc();
  for (const Bytes& bytes : blocks) {
    libspectrum_tape_block* block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_ROM);
    libspectrum_byte* data = libspectrum_new(libspectrum_byte, bytes.size());
    std::copy(bytes.begin(), bytes.end(), data);
    libspectrum_tape_block_set_data_length(block, bytes.size());
    libspectrum_tape_block_set_data(block, data);
    libspectrum_tape_block_set_pause(block, 1000);
    libspectrum_tape_append_block(tape, block);
  }
  libspectrum_byte* out = nullptr;
  std::size_t length = 0;
  EXPECT_EQ(libspectrum_tape_write(&out, &length, tape, LIBSPECTRUM_ID_TAPE_TAP), LIBSPECTRUM_ERROR_NONE);
  Bytes tap(out, out + length);
  libspectrum_free(out);
  libspectrum_tape_free(tape);
  return tap;
}

// A CODE header for a screen: type 3, "screen    ", 6912 bytes at 16384.
const Bytes kScreenHeader = {0x03, 0x73, 0x63, 0x72, 0x65, 0x65, 0x6e, 0x20, 0x20, 0x20, 0x20,
                             0x00, 0x1B, 0x00, 0x40, 0x00, 0x80};

TEST(TapInterchange, SavedTapeReadsBackInLibspectrumAndTzxlist) {
  TapeServer server;
  server.Open("game");
  const Bytes screen = PatternBytes(6912, 1);
  const Bytes odd = PatternBytes(300, 2);
  server.SaveBlock(0x00, kScreenHeader);
  server.SaveBlock(0xFF, screen);
  server.SaveBlock(0x42, odd);

  const std::vector<Bytes> blocks = LibspectrumDataBlocks(server.HostFile("GAME.TAP"), LIBSPECTRUM_ID_TAPE_TAP);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_THAT(blocks[0], ElementsAreArray(Slice(TapBlock(0x00, kScreenHeader), 2, 19)));
  EXPECT_TRUE(blocks[1] == Slice(TapBlock(0xFF, screen), 2, 6914));
  EXPECT_TRUE(blocks[2] == Slice(TapBlock(0x42, odd), 2, 302));

  int status = -1;
  const std::string listing = Output("tzxlist '" + (server.root / "GAME.TAP").string() + "'", status);
  EXPECT_EQ(status, 0) << listing;
  EXPECT_EQ(Occurrences(listing, "Block type 0x10"), 3u) << listing;
  EXPECT_EQ(Occurrences(listing, "(PASS)"), 3u) << listing;
  EXPECT_THAT(listing, HasSubstr("\"screen    \"")) << listing;
}

// A BASIC program long enough that its data block crosses several records.
Bytes ZmakebasTape(const TempRoot& root) {
  const std::filesystem::path source = root.path().parent_path() / "prog.bas";
  std::ofstream(source) << "10 REM nibblewire loads this from a tape image\n"
                           "20 FOR i=1 TO 20: PRINT i, i*i: NEXT i\n"
                           "30 LET a$=\"the quick brown fox jumps over the lazy dog\"\n"
                           "40 PRINT a$: PRINT a$: PRINT a$\n"
                           "50 BORDER 1: PAPER 6: INK 0: CLS\n"
                           "60 DATA 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n"
                           "70 RESTORE: FOR i=1 TO 20: READ x: PRINT x;: NEXT i\n"
                           "80 GO TO 10\n";
  const std::filesystem::path tap = root.path().parent_path() / "prog.tap";
  int status = -1;
  const std::string output =
      Output("zmakebas -a 10 -n prog -o '" + tap.string() + "' '" + source.string() + "'", status);
  EXPECT_EQ(status, 0) << output;
  std::ifstream in(tap, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TapInterchange, ThirdPartyTapesAreServedBlockForBlock) {
  struct Case {
    const char* name;
    std::function<Bytes(const TempRoot&)> make;
  };
  const Case cases[] = {
      {"zmakebas", ZmakebasTape},
      {"libspectrum writer",
       [](const TempRoot&) {
         return LibspectrumTape({Slice(TapBlock(0x00, kScreenHeader), 2, 19),
                                 Slice(TapBlock(0xFF, PatternBytes(6912, 3)), 2, 6914),
                                 {0x17, 0x17},  // a flag and its checksum, no data
                                 Slice(TapBlock(0x80, PatternBytes(1000, 4)), 2, 1002)});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TapeServer server;
    const Bytes tap = c.make(server.root);
    const std::vector<Bytes> blocks = LibspectrumDataBlocks(tap, LIBSPECTRUM_ID_TAPE_TAP);
    ASSERT_GE(blocks.size(), 2u);
    server.root.WriteFile("PROG.TAP", tap);
    server.Open("prog");
    for (const Bytes& block : blocks) {
      EXPECT_TRUE(server.Load(static_cast<std::uint16_t>(block.size() - 2)) == block) << block.size();
    }
    EXPECT_EQ(server.Load(0).front(), blocks.front().front());
  }
}

}  // namespace
}  // namespace nibblewire::testing
