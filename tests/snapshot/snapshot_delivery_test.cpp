// SPDX-License-Identifier: GPL-3.0-or-later
// DeliverSnapshot sends the five blocks with the fixed counts of the exchange
// whatever the Spectrum asks for, forms the image checksums while sending,
// and for an unloadable snapshot stops after a loader marked bad with 76.
#include "snapshot/snapshot_delivery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "tests/snapshot/snapshot_test_fixtures.h"

namespace nibblewire {
namespace {

using ::testing::ElementsAreArray;
using testing::Bytes;

const Bytes kProgramHeaderBlock = {
    0x00,                                                        // flag: header
    0x00,                                                        // program
    'l', 'o', 'a', 'd', 'e', 'r', ' ', ' ', ' ', ' ',            // name
    23, 0,                                                       // data length 23
    0, 0,                                                        // autostart line 0
    23, 0,                                                       // program length 23
    0x11,                                                        // checksum
};
const Bytes kProgramBlock = {
    0xFF,                          // flag: data
    0x00, 0x01,                    // line 1
    19, 0,                         // line length 19
    0xEF, 0x22, 0x22, 0xAA,        // LOAD "" SCREEN$
    0x3A, 0xF9, 0xC0,              // : RANDOMIZE USR
    '1', '6', '3', '8', '4',       // 16384
    0x0E, 0x00, 0x00, 0x00, 0x40, 0x00,  // its five-byte form
    0x0D,                          // ENTER
    0xD0,                          // checksum
};
const Bytes kScreenHeaderBlock = {
    0x00,                                               // flag: header
    0x03,                                               // CODE
    0xAA, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',  // SCREEN$ and nine blanks
    0x00, 0x1B,                                         // length 6912
    0x00, 0x40,                                         // start 16384
    0x00, 0x80,                                         // 32768
    0x52,                                               // checksum
};

struct Exchange {
  Bytes sent;
  std::size_t received;
  bool finished;
};

Exchange Deliver(const std::array<std::uint8_t, kTransferBufferSize>& buffer, Loadable loadable,
            std::array<std::uint16_t, 5> requested = testing::kRequestedLengths, std::uint8_t letter = 'L') {
  SimulatedSpectrum spectrum;
  testing::ScriptSnapshotExchange(spectrum, requested, letter);
  DeliverSnapshot(spectrum, buffer, loadable);
  return {spectrum.TakeReceived(), spectrum.script().bytes_sent(), spectrum.Finished()};
}

TEST(DeliverSnapshot, LoadableSendsFiveBlocksOf49219BytesAndReceives14) {
  std::array<std::uint8_t, kTransferBufferSize> buffer{};
  buffer[255] = 0x77;    // below the image: never sent
  buffer[256] = 0x0F;    // first screen byte (address 16384)
  buffer[7167] = 0xF0;   // last screen byte (23295)
  buffer[7168] = 0x01;   // first byte of the rest (23296)
  buffer[49407] = 0x80;  // address 65535
  buffer[49408] = 0x66;  // above the image: never sent
  const Exchange run = Deliver(buffer, Loadable::Yes);
  EXPECT_EQ(run.sent.size(), 49219u);
  EXPECT_EQ(run.received, 14u);
  EXPECT_TRUE(run.finished);
  const std::vector<Bytes> blocks = testing::CutIntoBlocks(run.sent);
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_THAT(blocks[0], ElementsAreArray(kProgramHeaderBlock));
  EXPECT_THAT(blocks[1], ElementsAreArray(kProgramBlock));
  EXPECT_THAT(blocks[2], ElementsAreArray(kScreenHeaderBlock));
  EXPECT_EQ(blocks[3].front(), 0xFF);
  EXPECT_TRUE(std::equal(blocks[3].begin() + 1, blocks[3].end() - 1, buffer.begin() + 256));
  EXPECT_EQ(blocks[3].back(), 0x00);  // 0xFF ^ 0x0F ^ 0xF0
  EXPECT_EQ(blocks[4].front(), 0xFF);
  EXPECT_TRUE(std::equal(blocks[4].begin() + 1, blocks[4].end() - 1, buffer.begin() + 7168));
  EXPECT_EQ(blocks[4].back(), 0x7E);  // 0xFF ^ 0x01 ^ 0x80
}

TEST(DeliverSnapshot, AllZeroImageGivesChecksums255) {
  const std::array<std::uint8_t, kTransferBufferSize> buffer{};
  const std::vector<Bytes> blocks = testing::CutIntoBlocks(Deliver(buffer, Loadable::Yes).sent);
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_EQ(blocks[3].back(), 255);
  EXPECT_EQ(blocks[4].back(), 255);
}

TEST(DeliverSnapshot, RequestedLengthsAndLettersChangeNothing) {
  std::array<std::uint8_t, kTransferBufferSize> buffer{};
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i * 7);
  const Exchange asked = Deliver(buffer, Loadable::Yes);
  const Exchange odd = Deliver(buffer, Loadable::Yes, {0, 65535, 1, 2, 300}, 0xFF);
  EXPECT_EQ(odd.sent, asked.sent);
  EXPECT_EQ(odd.received, 14u);
}

TEST(DeliverSnapshot, UnloadableSendsTheLoaderMarkedBadAndStops) {
  std::array<std::uint8_t, kTransferBufferSize> buffer{};
  const Exchange run = Deliver(buffer, Loadable::No);
  EXPECT_EQ(run.sent.size(), 44u);
  EXPECT_EQ(run.received, 5u);
  EXPECT_EQ(run.sent.back(), 76);
  EXPECT_FALSE(run.finished);  // the Spectrum's request for block 3 is never read
  Bytes bad_program(kProgramBlock.begin(), kProgramBlock.end() - 1);
  bad_program.push_back(76);  // in place of the checksum 208
  EXPECT_THAT(Bytes(run.sent.begin() + 19, run.sent.end()), ElementsAreArray(bad_program));
  // The template is the same at every start: the next delivery is good again.
  EXPECT_EQ(testing::CutIntoBlocks(Deliver(buffer, Loadable::Yes).sent).at(1).back(), 0xD0);
}

}  // namespace
}  // namespace nibblewire
