// ReadSnaSnapshot turns a 48K SNA file into the full delivery: the RAM moved
// into the image, the header's registers in a stub that returns; and it gives
// the loader only, with no byte of an image, to files too short for the 48K
// or of a 128K size, and to those whose stack pointer leaves the PC on the
// stub or its stack, each for its reason. The header fields reach the stub
// whole.
#include "snapshot/sna_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "snapshot/snapshot_test_fixtures.h"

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

// The stub the header gives, from address 16384.
const Bytes kHeaderStub = {
    0xF3, 0x31, 0x60, 0x40, 0x3E, 0xFF, 0xDD, 0x21, 0x00, 0x5B,  // DI, LD SP, LD A, LD IX
    0x11, 0x00, 0xA5, 0x37, 0xCD, 0x56, 0x05, 0xF3,              // LD DE, SCF, CALL LD-BYTES, DI
    0x3E, 0x02,              // LD A,border
    0xD3, 0xFE,              // OUT ($FE),A
    0x21, 0x77, 0x88,        // LD HL,AF'
    0xE5, 0xF1, 0x08,        // PUSH HL, POP AF, EX AF,AF'
    0x21, 0x11, 0x22,        // LD HL,HL'
    0x11, 0x33, 0x44,        // LD DE,DE'
    0x01, 0x55, 0x66,        // LD BC,BC'
    0xD9,                    // EXX
    0x21, 0x51, 0x52,        // LD HL,AF
    0xE5,                    // PUSH HL
    0x21, 0x99, 0xAA,        // LD HL,hl
    0x11, 0xBB, 0xCC,        // LD DE,de
    0x01, 0xDD, 0xEE,        // LD BC,bc
    0xDD, 0x21, 0x40, 0x30,  // LD IX,ix
    0xFD, 0x21, 0x20, 0x10,  // LD IY,iy
    0x3E, 0x3F, 0xED, 0x47,  // LD A,i; LD I,A
    0xF1,                    // POP AF
    0x31, 0x00, 0x80,        // LD SP,$8000
    0xED, 0x56,              // IM 1
    0xFB,                    // EI
    0xC9,                    // RET
};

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
  EXPECT_THAT(Stub(delivery), ElementsAreArray(kHeaderStub));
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

TEST(ReadSnaSnapshot, HeaderFieldsReachTheStubWhole) {
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint8_t value;
    std::size_t stub_offset;  // where it shows in the stub
    std::uint8_t stub_byte;
  };
  const Case cases[] = {
      {"IFF2 set gives EI", 19, 0x04, 69, 0xFB},
      {"IFF2 clear gives DI", 19, 0x03, 69, 0xF3},
      {"interrupt mode 3 passed on", 25, 0x03, 68, 0x66},
      {"interrupt mode 255 passed on", 25, 0xFF, 68, 0x46},
      {"border bits 3-7 kept", 26, 0xFF, 19, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SnapshotBench bench;
    std::array<std::uint8_t, 27> header = kHeader;
    header[c.offset] = c.value;
    bench.UseFile("GAME.SNA", testing::SnaFile(header, PatternRam(2)));
    const Delivery delivery = bench.Load(ReadSnaSnapshot);
    ASSERT_TRUE(delivery.Full());
    EXPECT_EQ(Stub(delivery)[c.stub_offset], c.stub_byte);
  }
  // R has no part in the stub.
  testing::SnapshotBench bench;
  std::array<std::uint8_t, 27> header = kHeader;
  header[20] = 0xA5;
  bench.UseFile("GAME.SNA", testing::SnaFile(header, PatternRam(2)));
  EXPECT_THAT(Stub(bench.Load(ReadSnaSnapshot)), ElementsAreArray(kHeaderStub));
}

}  // namespace
}  // namespace nibblewire
