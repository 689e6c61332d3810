// SPDX-License-Identifier: GPL-3.0-or-later
// ReadSnaSnapshot turns a 48K SNA file into the full delivery: the RAM moved
// into the image, the header's registers in a stub that returns; and it gives
// the loader only, with no byte of an image, to files too short for the 48K
// or of a 128K size, and to those whose stack pointer leaves the PC on the
// stub or its stack, each for its reason. The header's fields give the
// registers as they stand; the stub's bytes are proved in its own test.
#include "snapshot/sna_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>

#include "tests/snapshot/snapshot_test_fixtures.h"
#include "tests/support/tape_server.h"

namespace nibblewire {
namespace {

using ::testing::ElementsAreArray;
using testing::Bytes;
using testing::Delivery;

const std::array<std::uint8_t, 27> kHeader = {
    0x3F,        // 0  I
    0x11, 0x22,  // 1  HL'
    0x33, 0x44,  // 3  DE'
    0x55, 0x66,  // 5  BC'
    0x77,        // 7  F'
    0x88,        // 8  A'
    0x99, 0xAA,  // 9  HL
    0xBB, 0xCC,  // 11 DE
    0xDD, 0xEE,  // 13 BC
    0x20, 0x10,  // 15 IY
    0x40, 0x30,  // 17 IX
    0x04,        // 19 IFF2 set
    0x5A,        // 20 R
    0x51,        // 21 F
    0x52,        // 22 A
    0x00, 0x80,  // 23 SP $8000
    0x01,        // 25 IM 1
    0x02,        // 26 border
};

// The registers kHeader gives.
SnapshotRegisters HeaderRegisters() {
  SnapshotRegisters r;
  r.I = 0x3F;
  r.AltHL = 0x2211;
  r.AltDE = 0x4433;
  r.AltBC = 0x6655;
  r.AltF = 0x77;
  r.AltA = 0x88;
  r.HL = 0xAA99;
  r.DE = 0xCCBB;
  r.BC = 0xEEDD;
  r.IY = 0x1020;
  r.IX = 0x3040;
  r.InterruptsEnabled = true;
  r.F = 0x51;
  r.A = 0x52;
  r.SP = 0x8000;
  r.InterruptMode = 1;
  r.Border = 0x02;
  r.Resume = ResumeKind::Return;
  return r;
}

Bytes PatternRam(std::uint8_t seed) {
  Bytes ram(49152);
  for (std::size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8) + seed);
  return ram;
}

Bytes Stub(const Delivery& delivery) { return Bytes(delivery.blocks.at(3).begin() + 1, delivery.blocks.at(3).begin() + 72); }

TEST(ReadSnaSnapshot, Full48kFileGivesItsRamAndAStubThatReturns) {
  testing::SnapshotBench bench;
  const Bytes ram = PatternRam(0);
  bench.UseFile("GAME.SNA", testing::SnaFile(kHeader, ram));  // 49179 bytes: 384 records and 27 singles
  const Delivery delivery = bench.Load(ReadSnaSnapshot);
  ASSERT_TRUE(delivery.Full());
  EXPECT_THAT(Stub(delivery), ElementsAreArray(testing::StubOf(HeaderRegisters())));
  const Bytes image = testing::DeliveredImage(delivery.blocks);
  // Offset 27 of the file is address 16384, offset 49178 address 65535.
  EXPECT_TRUE(std::equal(image.begin() + 71, image.end(), ram.begin() + 71));
  EXPECT_EQ(bench.state().CurrentTape.file.Position(), 49179);
  // Every L starts again from the file's beginning.
  const Delivery again = bench.Load(ReadSnaSnapshot);
  EXPECT_EQ(again.sent, delivery.sent);
}

TEST(ReadSnaSnapshot, LongerFileGivesItsFirst49179Bytes) {
  for (std::size_t size : {49180u, 49990u, 60000u}) {
    SCOPED_TRACE(size);
    testing::SnapshotBench bench;
    const Bytes ram = PatternRam(5);
    Bytes file = testing::SnaFile(kHeader, ram);
    file.resize(size, 0xE7);
    bench.UseFile("GAME.SNA", file);
    const Delivery delivery = bench.Load(ReadSnaSnapshot);
    ASSERT_TRUE(delivery.Full());
    const Bytes image = testing::DeliveredImage(delivery.blocks);
    EXPECT_TRUE(std::equal(image.begin() + 71, image.end(), ram.begin() + 71));
  }
}

TEST(ReadSnaSnapshot, RefusedFilesGetTheLoaderOnlyForTheirReason) {
  testing::SnapshotBench bench;
  // An earlier transfer leaves a whole image in the buffer; no refused file
  // may send any of it.
  bench.UseFile("EARLIER.SNA", testing::SnaFile(kHeader, PatternRam(9)));
  ASSERT_TRUE(bench.Load(ReadSnaSnapshot).Full());
  struct Case {
    std::size_t size;
    std::uint16_t sp;
    SnapshotRefusal refusal;
  };
  const Case cases[] = {
      {0, 0x8000, SnapshotRefusal::TooShort},
      {27, 0x8000, SnapshotRefusal::TooShort},
      {128, 0x8000, SnapshotRefusal::TooShort},
      {49178, 0x8000, SnapshotRefusal::TooShort},
      {131103, 0x8000, SnapshotRefusal::AnotherMachine},
      {147487, 0x8000, SnapshotRefusal::AnotherMachine},
      // The RET would take its PC from the ROM, the stub or the stub's stack.
      {49179, 0x0000, SnapshotRefusal::StackUnderStub},
      {49179, 0x3FFF, SnapshotRefusal::StackUnderStub},
      {49179, 0x4000, SnapshotRefusal::StackUnderStub},
      {49179, 0x405F, SnapshotRefusal::StackUnderStub},
      {49179, 0xFFFF, SnapshotRefusal::StackAtTop},  // the PC's high byte at 0x0000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, SP " << std::hex << c.sp);
    Bytes file = testing::SnaFile(kHeader, PatternRam(1));
    file[23] = static_cast<std::uint8_t>(c.sp & 0xFF);
    file[24] = static_cast<std::uint8_t>(c.sp >> 8);
    file.resize(c.size, 0x3C);
    bench.UseFile("GAME.SNA", file);
    EXPECT_EQ(LoadSnaImage(bench.state()), c.refusal);
    EXPECT_TRUE(bench.Load(ReadSnaSnapshot).LoaderOnly());
  }
  // The lowest and highest stacks that hold a PC of the snapshot's own.
  for (const std::uint16_t sp : {std::uint16_t{0x4060}, std::uint16_t{0xFFFE}}) {
    SCOPED_TRACE(sp);
    std::array<std::uint8_t, 27> header = kHeader;
    header[23] = static_cast<std::uint8_t>(sp & 0xFF);
    header[24] = static_cast<std::uint8_t>(sp >> 8);
    bench.UseFile("GAME.SNA", testing::SnaFile(header, PatternRam(1)));
    EXPECT_TRUE(bench.Load(ReadSnaSnapshot).Full());
  }
}

// Each L loads the file as its name reaches it at that moment: one that
// another program rewrites in place or replaces under the same name
// between two loads is loaded as it now is, a name that reaches another
// file after a change of directory loads that one, and a file that is gone
// ends the program with 2, as the open of a missing file does.
TEST(ReadSnaSnapshot, EachLoadTakesTheFileTheNameReachesThen) {
  testing::SnapshotBench bench;
  const auto ram_of = [](const Delivery& delivery) {
    const Bytes image = testing::DeliveredImage(delivery.blocks);
    return Bytes(image.begin() + 71, image.end());
  };
  const auto expected = [](std::uint8_t seed) {
    const Bytes ram = PatternRam(seed);
    return Bytes(ram.begin() + 71, ram.end());
  };
  bench.UseFile("GAME.SNA", testing::SnaFile(kHeader, PatternRam(1)));
  EXPECT_EQ(ram_of(bench.Load(ReadSnaSnapshot)), expected(1));
  bench.root().WriteFile("GAME.SNA", testing::SnaFile(kHeader, PatternRam(2)));  // in place
  EXPECT_EQ(ram_of(bench.Load(ReadSnaSnapshot)), expected(2));
  bench.root().WriteFile("NEW.SNA", testing::SnaFile(kHeader, PatternRam(3)));
  std::filesystem::rename(bench.root() / "NEW.SNA", bench.root() / "GAME.SNA");  // replaced
  EXPECT_EQ(ram_of(bench.Load(ReadSnaSnapshot)), expected(3));
  bench.root().WriteFile("TAPES/GAME.SNA", testing::SnaFile(kHeader, PatternRam(4)));
  bench.state().disk.ChangeDirectory("TAPES");  // the name now reaches another file
  EXPECT_EQ(ram_of(bench.Load(ReadSnaSnapshot)), expected(4));
  std::filesystem::remove(bench.root() / "TAPES/GAME.SNA");
  EXPECT_EQ(testing::FileErrorCodeOf([&] { bench.Load(ReadSnaSnapshot); }), 2);
}

// A file read with its RAM straight into the image gives the image, and
// the refusal, that the same bytes moved into it give.
TEST(BuildPlacedSnaImage, GivesWhatTheMoveGivesForEveryFile) {
  for (const std::size_t size : {0u, 26u, 27u, 49178u, 49179u, 49180u, 60000u}) {
    for (const std::uint16_t sp : {std::uint16_t{0x8000}, std::uint16_t{0x4000}, std::uint16_t{0xFFFF}}) {
      SCOPED_TRACE(::testing::Message() << size << " bytes, SP " << std::hex << sp);
      Bytes file = testing::SnaFile(kHeader, PatternRam(6));
      file[23] = static_cast<std::uint8_t>(sp & 0xFF);
      file[24] = static_cast<std::uint8_t>(sp >> 8);
      file.resize(size, 0x5D);
      const auto count = static_cast<std::int32_t>(std::min<std::size_t>(size, 49179));
      const auto file_size = static_cast<std::int32_t>(size);
      auto moved = std::make_unique<std::array<std::uint8_t, kTransferBufferSize>>();
      std::copy(file.begin(), file.begin() + count, moved->begin());
      auto placed = std::make_unique<std::array<std::uint8_t, kTransferBufferSize>>();
      const std::span<std::uint8_t> place = SnaFilePlace(*placed);
      std::copy(file.begin(), file.begin() + std::min<std::size_t>(size, place.size()), place.begin());
      const ImageRefusal refusal = BuildSnaImage(*moved, count, file_size);
      EXPECT_EQ(BuildPlacedSnaImage(*placed, count, file_size), refusal);
      if (refusal) continue;
      EXPECT_TRUE(std::equal(moved->begin(), moved->begin() + 27, placed->begin()));
      EXPECT_TRUE(std::equal(moved->begin() + 256, moved->begin() + 49408, placed->begin() + 256));
    }
  }
}

// Every field from its offset; byte 19 counts by its bit 2 alone, the
// interrupt mode and the border pass whole, and R has no part.
TEST(SnaRegisters, HeaderFieldsAsTheyStand) {
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint8_t value;
    void (*change)(SnapshotRegisters&);
  };
  const Case cases[] = {
      {"as it stands", 20, 0x5A, [](SnapshotRegisters&) {}},
      {"R has no part", 20, 0xA5, [](SnapshotRegisters&) {}},
      {"IFF2 clear, other bits set: DI", 19, 0xFB, [](SnapshotRegisters& r) { r.InterruptsEnabled = false; }},
      {"IFF2 alone: EI", 19, 0x04, [](SnapshotRegisters&) {}},
      {"interrupt mode 3 passed on", 25, 0x03, [](SnapshotRegisters& r) { r.InterruptMode = 3; }},
      {"interrupt mode 255 passed on", 25, 0xFF, [](SnapshotRegisters& r) { r.InterruptMode = 255; }},
      {"border bits 3-7 kept", 26, 0xFF, [](SnapshotRegisters& r) { r.Border = 0xFF; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint8_t, kTransferBufferSize> buffer{};
    std::copy(kHeader.begin(), kHeader.end(), buffer.begin());
    buffer[c.offset] = c.value;
    SnapshotRegisters expected = HeaderRegisters();
    c.change(expected);
    EXPECT_TRUE(SnaRegisters(buffer) == expected);
  }
}

}  // namespace
}  // namespace nibblewire
