// SPDX-License-Identifier: GPL-3.0-or-later
// The delivered blocks, written as a TAP file, are a tape the Spectrum's
// tools accept: tzxlist passes every checksum and decodes both headers,
// listbasic lists the loader's one line, and the loader's blocks are the
// bytes zmakebas makes of that line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>

#include "snapshot/snapshot_delivery.h"
#include "tests/snapshot/snapshot_test_fixtures.h"
#include "tests/support/temp_root.h"

namespace nibblewire {
namespace {

using ::testing::HasSubstr;
using testing::Bytes;

// A delivery of a patterned image, written as GAME.TAP in the root.
class DeliveredTape : public ::testing::Test {
 protected:
  void SetUp() override {
    auto buffer = std::make_unique<std::array<std::uint8_t, kTransferBufferSize>>();
    for (std::size_t i = 0; i < buffer->size(); ++i) (*buffer)[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    SimulatedSpectrum spectrum;
    testing::ScriptSnapshotExchange(spectrum);
    DeliverSnapshot(spectrum, *buffer, Loadable::Yes);
    tap_ = root_ / "GAME.TAP";
    root_.WriteFile("GAME.TAP", testing::TapFile(testing::CutIntoBlocks(spectrum.TakeReceived())));
  }
  std::string Quoted(const std::filesystem::path& path) const { return "'" + path.string() + "'"; }

  testing::TempRoot root_;
  std::filesystem::path tap_;
};

TEST_F(DeliveredTape, TzxlistPassesEveryChecksumAndReadsBothHeaders) {
  const testing::CommandResult listing = testing::RunCommand("tzxlist " + Quoted(tap_));
  ASSERT_EQ(listing.status, 0) << listing.output;
  std::size_t passed = 0;
  for (std::size_t at = 0; (at = listing.output.find(" (PASS)", at)) != std::string::npos; ++at) ++passed;
  std::size_t checksums = 0;
  for (std::size_t at = 0; (at = listing.output.find("Checksum: 0x", at)) != std::string::npos; ++at) ++checksums;
  EXPECT_EQ(checksums, 5u) << listing.output;
  EXPECT_EQ(passed, 5u) << listing.output;
  EXPECT_THAT(listing.output, HasSubstr("Program: \"loader    \" LINE 0"));
  EXPECT_THAT(listing.output, HasSubstr("SCREEN$  16384, 6912"));  // its name is the SCREEN$ token
  EXPECT_THAT(listing.output, HasSubstr("Block length: 6914 bytes"));
  EXPECT_THAT(listing.output, HasSubstr("Block length: 42242 bytes"));
}

TEST_F(DeliveredTape, ListbasicListsTheLoaderLine) {
  const testing::CommandResult listing = testing::RunCommand("listbasic " + Quoted(tap_));
  ASSERT_EQ(listing.status, 0);
  EXPECT_THAT(listing.output, HasSubstr("    1 LOAD \"\"SCREEN$ : RANDOMIZE USR 16384\n"));
}

TEST_F(DeliveredTape, LoaderBlocksAreWhatZmakebasMakesOfTheLine) {
  const std::string line = "1 LOAD \"\" SCREEN$ : RANDOMIZE USR 16384\n";
  root_.WriteFile("loader.bas", Bytes(line.begin(), line.end()));
  // Autostart line 0, as the loader's header gives it.
  const testing::CommandResult made = testing::RunCommand("zmakebas -a 0 -n loader -o " +
                                                          Quoted(root_ / "zmakebas.tap") + " " +
                                                          Quoted(root_ / "loader.bas"));
  ASSERT_EQ(made.status, 0);
  const Bytes reference = root_.ReadFile("zmakebas.tap");
  const Bytes ours = root_.ReadFile("GAME.TAP");
  ASSERT_EQ(reference.size(), 48u);  // two blocks: 2 + 19 and 2 + 25
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), ours.begin()));
}

}  // namespace
}  // namespace nibblewire
