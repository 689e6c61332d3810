// SPDX-License-Identifier: GPL-3.0-or-later
// ReadZ80Snapshot on version 1, 2 and 3 files: uncompressed and compressed
// data, runs across the page bounds, version and hardware detection, the
// header's fields as registers (the stub's bytes are proved in its own
// test); compressed data that a test of the bytes alone would misread,
// stored pages, pages in any order; and the loader only, with no byte of an
// image, for every file that does not give exactly the 48K, for its reason.
#include "snapshot/z80_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "tests/snapshot/snapshot_test_fixtures.h"

namespace nibblewire {
namespace {

using ::testing::ElementsAreArray;
using testing::Bytes;
using testing::Delivery;
using testing::PageBlock;

const std::array<std::uint8_t, 30> kHeader = {
    0x01,        // 0  A
    0x02,        // 1  F
    0x03, 0x04,  // 2  BC
    0x05, 0x06,  // 4  HL
    0x65, 0x87,  // 6  PC $8765 (version 1)
    0xBC, 0x9A,  // 8  SP
    0x3F,        // 10 I
    0x11,        // 11 R
    0x04,        // 12 border 2 in bits 1-3
    0x07, 0x08,  // 13 DE
    0x09, 0x0A,  // 15 BC'
    0x0B, 0x0C,  // 17 DE'
    0x0D, 0x0E,  // 19 HL'
    0x0F,        // 21 A'
    0x10,        // 22 F'
    0x11, 0x12,  // 23 IY
    0x13, 0x14,  // 25 IX
    0x01,        // 27 IFF1
    0x01,        // 28 IFF2
    0x01,        // 29 IM 1
};

// The registers kHeader gives.
SnapshotRegisters HeaderRegisters() {
  SnapshotRegisters r;
  r.A = 0x01;
  r.F = 0x02;
  r.BC = 0x0403;
  r.HL = 0x0605;
  r.PC = 0x8765;
  r.SP = 0x9ABC;
  r.I = 0x3F;
  r.Border = 2;
  r.DE = 0x0807;
  r.AltBC = 0x0A09;
  r.AltDE = 0x0C0B;
  r.AltHL = 0x0E0D;
  r.AltA = 0x0F;
  r.AltF = 0x10;
  r.IY = 0x1211;
  r.IX = 0x1413;
  r.InterruptsEnabled = true;
  r.InterruptMode = 1;
  r.Resume = ResumeKind::Jump;
  return r;
}

constexpr std::size_t kStubLength = 73;

// RAM with something of everything: plain bytes, short and long runs,
// runs across 0x8000 and 0xC000, 237 equal bytes before a literal, and 256
// ED bytes (a run of 255 and a lone ED) before two literals.
Bytes MixedRam() {
  Bytes ram(49152);
  std::mt19937 random(7);
  for (std::uint8_t& b : ram) b = static_cast<std::uint8_t>(random() % 64 == 0 ? 0xED : random());
  const auto fill = [&](std::uint16_t address, std::size_t count, std::uint8_t value) {
    std::fill_n(ram.begin() + (address - 0x4000), count, value);
  };
  fill(0x4000, 300, 0x00);   // the screen's top: runs, then the stub over them
  fill(0x7FF0, 40, 0x55);    // across 0x8000
  fill(0xBFFA, 9, 0xAA);     // across 0xC000
  fill(0x9000, 237, 0x41);   // ED ED ED 41, then the literal 42
  ram[0x9000 + 237 - 0x4000] = 0x42;
  fill(0xA000, 256, 0xED);   // ED ED FF ED, ED, then 07 42
  ram[0xA000 + 256 - 0x4000] = 0x07;
  ram[0xA000 + 257 - 0x4000] = 0x42;
  fill(0xD000, 237, 0xED);   // ED ED ED ED, then literals
  ram[0xD000 + 237 - 0x4000] = 0x05;
  ram[0xD000 + 238 - 0x4000] = 0x41;
  fill(0xFF00, 256, 0x00);   // to the top
  return ram;
}

std::span<const std::uint8_t> Page(const Bytes& ram, std::uint8_t page) {
  const std::size_t at = page == 8 ? 0 : page == 4 ? 16384 : 32768;
  return std::span<const std::uint8_t>(ram).subspan(at, 16384);
}

// A version 2 file of the RAM with its pages in the given order.
Bytes Version2(const Bytes& ram, std::vector<std::uint8_t> order = {4, 5, 8}, std::uint8_t hardware_mode = 0) {
  std::vector<PageBlock> blocks;
  for (std::uint8_t page : order) blocks.push_back(testing::CompressedPage(page, Page(ram, page)));
  return testing::Z80PagedFile(kHeader, testing::Version2Additional(0x8765, hardware_mode), blocks);
}

Bytes Stub(const Delivery& delivery) {
  return Bytes(delivery.blocks.at(3).begin() + 1, delivery.blocks.at(3).begin() + 1 + kStubLength);
}

// The delivered image equals the RAM outside the stub.
::testing::AssertionResult ImageIsRam(const Delivery& delivery, const Bytes& ram) {
  if (!delivery.Full()) return ::testing::AssertionFailure() << "not a full delivery: " << delivery.sent.size();
  const Bytes image = testing::DeliveredImage(delivery.blocks);
  const auto [ours, theirs] = std::mismatch(image.begin() + kStubLength, image.end(), ram.begin() + kStubLength);
  if (ours == image.end()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "first difference at address " << 0x4000 + (ours - image.begin());
}

Delivery LoadZ80(testing::SnapshotBench& bench, const Bytes& file) {
  bench.UseFile("GAME.Z80", file);
  return bench.Load(ReadZ80Snapshot);
}

// The file is refused for this reason, and L sends the loader only.
void ExpectRefused(const Bytes& file, SnapshotRefusal refusal) {
  testing::SnapshotBench bench;
  bench.UseFile("GAME.Z80", file);
  EXPECT_EQ(LoadZ80Image(bench.state()), refusal);
  EXPECT_TRUE(bench.Load(ReadZ80Snapshot).LoaderOnly());
}

TEST(ReadZ80Snapshot, Version1UncompressedIsCopiedUnchanged) {
  testing::SnapshotBench bench;
  const Bytes ram = MixedRam();
  const Bytes file = testing::Z80Version1File(kHeader, ram, /*compressed=*/false);
  ASSERT_EQ(file.size(), 49182u);
  const Delivery delivery = LoadZ80(bench, file);
  EXPECT_TRUE(ImageIsRam(delivery, ram));
  EXPECT_THAT(Stub(delivery), ElementsAreArray(testing::StubOf(HeaderRegisters())));
}

TEST(ReadZ80Snapshot, Version1CompressedDecodesRunsAcrossPagesAndMisleadingPatterns) {
  testing::SnapshotBench bench;
  const Bytes ram = MixedRam();
  Bytes file = testing::Z80Version1File(kHeader, ram, /*compressed=*/true);
  const Delivery delivery = LoadZ80(bench, file);
  EXPECT_TRUE(ImageIsRam(delivery, ram));
  EXPECT_THAT(Stub(delivery), ElementsAreArray(testing::StubOf(HeaderRegisters())));
  // The end marker is skipped unread.
  std::copy_n(Bytes{0x12, 0x34, 0x56, 0x78}.begin(), 4, file.end() - 4);
  EXPECT_TRUE(ImageIsRam(LoadZ80(bench, file), ram));
}

TEST(ReadZ80Snapshot, PagedFilesPlaceEachPageByItsNumber) {
  const Bytes ram = MixedRam();
  for (const std::vector<std::uint8_t>& order :
       std::vector<std::vector<std::uint8_t>>{{4, 5, 8}, {8, 4, 5}, {5, 8, 4}, {8, 5, 4}}) {
    SCOPED_TRACE(::testing::PrintToString(order));
    testing::SnapshotBench bench;
    const Delivery delivery = LoadZ80(bench, Version2(ram, order));
    EXPECT_TRUE(ImageIsRam(delivery, ram));
    EXPECT_THAT(Stub(delivery), ElementsAreArray(testing::StubOf(HeaderRegisters())));  // PC from offset 32
  }
}

TEST(ReadZ80Snapshot, StoredPageIsCopiedAndTheNextBlockFoundBehindIt) {
  const Bytes ram = MixedRam();
  // Version 3: a 54-byte additional header; page 5 stored as it is.
  Bytes additional(54, 0);
  additional[0] = 0x65;  // PC
  additional[1] = 0x87;
  for (std::size_t stored = 0; stored < 3; ++stored) {
    SCOPED_TRACE(stored);
    std::vector<PageBlock> blocks;
    const std::uint8_t pages[] = {4, 5, 8};
    for (std::size_t i = 0; i < 3; ++i) {
      blocks.push_back(i == stored ? testing::StoredPage(pages[i], Page(ram, pages[i]))
                                   : testing::CompressedPage(pages[i], Page(ram, pages[i])));
    }
    testing::SnapshotBench bench;
    EXPECT_TRUE(ImageIsRam(LoadZ80(bench, testing::Z80PagedFile(kHeader, additional, blocks)), ram));
  }
  // All three stored.
  std::vector<PageBlock> blocks;
  for (std::uint8_t page : std::array<std::uint8_t, 3>{4, 5, 8}) blocks.push_back(testing::StoredPage(page, Page(ram, page)));
  testing::SnapshotBench bench;
  EXPECT_TRUE(ImageIsRam(LoadZ80(bench, testing::Z80PagedFile(kHeader, additional, blocks)), ram));
}

// Offsets 6 and 7 both 0 select version 2 or 3, whose PC lies at 32-33; a
// non-zero byte in either selects version 1, whose PC they are.
TEST(ReadZ80Snapshot, VersionComesFromOffsets6And7) {
  const Bytes ram = MixedRam();
  for (const std::uint16_t pc : {std::uint16_t{0x0001}, std::uint16_t{0x0100}}) {
    SCOPED_TRACE(pc);
    std::array<std::uint8_t, 30> header = kHeader;
    header[6] = static_cast<std::uint8_t>(pc & 0xFF);
    header[7] = static_cast<std::uint8_t>(pc >> 8);
    SnapshotRegisters expected = HeaderRegisters();
    expected.PC = pc;
    testing::SnapshotBench bench;
    const Delivery delivery = LoadZ80(bench, testing::Z80Version1File(header, ram, true));
    EXPECT_TRUE(ImageIsRam(delivery, ram));
    EXPECT_THAT(Stub(delivery), ElementsAreArray(testing::StubOf(expected)));
  }
  std::array<std::uint8_t, kTransferBufferSize> paged{};
  const Bytes file = Version2(ram);
  std::copy_n(file.begin(), 34, paged.begin());
  paged[32] = 0x34;
  paged[33] = 0x12;
  EXPECT_EQ(Z80HeaderRegisters(paged).PC, 0x1234);
}

TEST(ReadZ80Snapshot, HardwareModeDecidesLoadable) {
  const Bytes ram = MixedRam();
  for (std::uint8_t mode : std::array<std::uint8_t, 7>{0, 1, 2, 3, 4, 7, 255}) {
    SCOPED_TRACE(static_cast<int>(mode));
    testing::SnapshotBench bench;
    const Delivery delivery = LoadZ80(bench, Version2(ram, {4, 5, 8}, mode));
    if (mode < 2) {
      EXPECT_TRUE(ImageIsRam(delivery, ram));
    } else {
      ExpectRefused(Version2(ram, {4, 5, 8}, mode), SnapshotRefusal::AnotherMachine);
    }
  }
}

// Every field from its offset: IFF1 alone decides EI, the mode byte's low
// two bits give the interrupt mode, bits 1-3 of byte 12 the border.
TEST(Z80HeaderRegisters, HeaderFieldsAsTheyStand) {
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint8_t value;
    void (*change)(SnapshotRegisters&);
  };
  const Case cases[] = {
      {"as it stands", 11, 0x11, [](SnapshotRegisters&) {}},
      {"R has no part", 11, 0xEE, [](SnapshotRegisters&) {}},
      {"IFF1 set, IFF2 clear: EI", 28, 0x00, [](SnapshotRegisters&) {}},
      {"IFF1 clear, IFF2 set: DI", 27, 0x00, [](SnapshotRegisters& r) { r.InterruptsEnabled = false; }},
      {"IFF1 0xFF: EI", 27, 0xFF, [](SnapshotRegisters&) {}},
      {"mode byte low bits 3: IM 3", 29, 0x03, [](SnapshotRegisters& r) { r.InterruptMode = 3; }},
      {"mode byte 0xFE: IM 2", 29, 0xFE, [](SnapshotRegisters& r) { r.InterruptMode = 2; }},
      {"border from bits 1-3 only", 12, 0xFF ^ 0x20, [](SnapshotRegisters& r) { r.Border = 7; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint8_t, kTransferBufferSize> buffer{};
    std::copy(kHeader.begin(), kHeader.end(), buffer.begin());
    buffer[c.offset] = c.value;
    SnapshotRegisters expected = HeaderRegisters();
    c.change(expected);
    EXPECT_TRUE(Z80HeaderRegisters(buffer) == expected);
  }
}

TEST(ReadZ80Snapshot, HighByteOfTheAdditionalLengthHasNoEffect) {
  const Bytes ram = MixedRam();
  Bytes file = Version2(ram);
  file[31] = 0x7F;
  testing::SnapshotBench bench;
  EXPECT_TRUE(ImageIsRam(LoadZ80(bench, file), ram));
}

TEST(ReadZ80Snapshot, BlocksThatAreNotExactlyPages458GetTheLoaderOnly) {
  const Bytes ram = MixedRam();
  const Bytes additional = testing::Version2Additional(0x8765, 0);
  const auto block = [&](std::uint8_t page, std::uint8_t as) {
    PageBlock b = testing::CompressedPage(page, Page(ram, page));
    b.page = as;
    return b;
  };
  const std::pair<std::vector<PageBlock>, SnapshotRefusal> cases[] = {
      {{block(4, 4), block(5, 4), block(8, 8)}, SnapshotRefusal::BadPageTable},               // page 4 twice
      {{block(4, 4), block(5, 5), block(8, 9)}, SnapshotRefusal::BadPageTable},               // page 9 in a 48K file
      {{block(4, 4), block(5, 5)}, SnapshotRefusal::BlockCutOff},                             // two blocks
      {{block(4, 4), block(5, 5), block(8, 8), {1, 3, {0x00}}}, SnapshotRefusal::BytesAfterLastBlock},  // a fourth
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    ExpectRefused(testing::Z80PagedFile(kHeader, additional, cases[i].first), cases[i].second);
  }
}

TEST(ReadZ80Snapshot, DataThatDoNotGiveExactlyThe48kGetTheLoaderOnly) {
  const Bytes ram = MixedRam();
  Bytes short_ram(ram.begin(), ram.end() - 1);
  Bytes long_ram = ram;
  long_ram.push_back(0x33);
  const auto paged = [&](std::vector<PageBlock> blocks) {
    return testing::Z80PagedFile(kHeader, testing::Version2Additional(1, 0), blocks);
  };
  const auto edited = [](Bytes file, auto edit) {
    edit(file);
    return file;
  };
  struct Case {
    const char* name;
    Bytes file;
    SnapshotRefusal refusal;
  };
  const Case cases[] = {
      {"version 1 one byte short", testing::Z80Version1File(kHeader, short_ram, true),
       SnapshotRefusal::WrongDecodedLength},
      {"version 1 one byte long", testing::Z80Version1File(kHeader, long_ram, true),
       SnapshotRefusal::WrongDecodedLength},
      {"version 1 uncompressed, one byte more",
       edited(testing::Z80Version1File(kHeader, ram, false), [](Bytes& f) { f.push_back(0); }),
       SnapshotRefusal::WrongDecodedLength},
      {"version 1 uncompressed, one byte less",
       edited(testing::Z80Version1File(kHeader, ram, false), [](Bytes& f) { f.pop_back(); }),
       SnapshotRefusal::WrongDecodedLength},
      {"version 1 header only, compressed: no room for the end marker",
       edited(Bytes(kHeader.begin(), kHeader.end()), [](Bytes& f) { f[12] |= 0x20; }), SnapshotRefusal::TooShort},
      {"version 1, a header byte short", Bytes(kHeader.begin(), kHeader.end() - 1), SnapshotRefusal::TooShort},
      {"paged, no hardware mode", edited(Version2(ram), [](Bytes& f) { f.resize(34); }), SnapshotRefusal::TooShort},
      {"paged, cut inside the additional header", edited(Version2(ram), [](Bytes& f) { f.resize(40); }),
       SnapshotRefusal::TooShort},
      {"paged, cut inside a block header", edited(Version2(ram), [](Bytes& f) { f.resize(32 + 23 + 2); }),
       SnapshotRefusal::BlockCutOff},
      {"page one byte short",
       paged({testing::CompressedPage(4, Page(ram, 4)), testing::CompressedPage(5, Page(ram, 5).first(16383)),
              testing::CompressedPage(8, Page(ram, 8))}),
       SnapshotRefusal::WrongDecodedLength},
      {"a run cut by the end of a block",
       paged({testing::CompressedPage(4, Page(ram, 4)), testing::CompressedPage(5, Page(ram, 5)),
              {3, 8, {0xED, 0xED, 0xFF}}}),
       SnapshotRefusal::RunCutOff},
      // A stored page is 16384 bytes whatever follows; the third is cut short.
      {"a stored page cut off",
       edited(paged({testing::CompressedPage(4, Page(ram, 4)), testing::CompressedPage(5, Page(ram, 5)),
                     testing::StoredPage(8, Page(ram, 8))}),
              [](Bytes& f) { f.pop_back(); }),
       SnapshotRefusal::BlockCutOff},
      // Runs that give one byte for four: the first page's data, from
      // index 58, fall behind its image, from index 256, after 67 of them,
      // and the next write would land on data still to be read.
      {"a page that does not decode in place",
       paged({[&] {
                Bytes data;
                for (int run = 0; run < 100; ++run) data.insert(data.end(), {0xED, 0xED, 0x01, 0x11});
                data.insert(data.end(), 16384 - 100, 0x22);
                return PageBlock{static_cast<std::uint16_t>(data.size()), 4, data};
              }(),
              testing::CompressedPage(5, Page(ram, 5)), testing::CompressedPage(8, Page(ram, 8))}),
       SnapshotRefusal::NotInPlace},
      {"longer than the load limit", edited(Version2(ram), [](Bytes& f) { f.resize(50000, 0); }),
       SnapshotRefusal::TooLong},
      // Eight pages of a 128K machine are far longer than the load: the
      // header, not the length, says why it is refused.
      {"a 128K snapshot", edited(Version2(ram, {4, 5, 8}, 3), [](Bytes& f) { f.resize(131200, 0); }),
       SnapshotRefusal::AnotherMachine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused(c.file, c.refusal);
  }
}

TEST(ReadZ80Snapshot, TruncatedFilesOfEverySizeNeverSendAnImage) {
  const Bytes ram = MixedRam();
  const Bytes whole = Version2(ram);
  testing::SnapshotBench bench;
  // A whole image from an earlier transfer is left in the buffer.
  ASSERT_TRUE(LoadZ80(bench, whole).Full());
  for (std::size_t size = 0; size < whole.size(); size += size < 300 ? 1 : 997) {
    SCOPED_TRACE(size);
    const Delivery delivery = LoadZ80(bench, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    ASSERT_TRUE(delivery.LoaderOnly());
  }
  EXPECT_TRUE(ImageIsRam(LoadZ80(bench, whole), ram));  // and the server goes on serving
}

// Random and mutated files of any size end in a full or a loader-only
// delivery, and never reach outside the buffer (AddressSanitizer builds).
TEST(ReadZ80Snapshot, HostileFilesEndInAFullOrLoaderOnlyDelivery) {
  const Bytes ram = MixedRam();
  const std::vector<Bytes> seeds = {testing::Z80Version1File(kHeader, ram, true), Version2(ram)};
  std::mt19937 random(2024);
  testing::SnapshotBench bench;
  std::size_t full = 0;
  for (int round = 0; round < 300; ++round) {
    Bytes file;
    if (round % 3 == 0) {
      file.resize(random() % 50100);
      for (std::uint8_t& b : file) b = static_cast<std::uint8_t>(random() % 4 == 0 ? 0xED : random());
      if (file.size() > 8 && round % 2 == 0) file[6] = file[7] = 0;
    } else {
      file = seeds[round % 2];
      for (int flips = 1 + static_cast<int>(random() % 8); flips > 0; --flips) {
        file[random() % file.size()] = static_cast<std::uint8_t>(random() % 2 ? 0xED : random());
      }
    }
    const Delivery delivery = LoadZ80(bench, file);
    ASSERT_TRUE(delivery.Full() || delivery.LoaderOnly()) << "round " << round;
    full += delivery.Full();
  }
  EXPECT_GT(full, 0u);
  EXPECT_TRUE(ImageIsRam(LoadZ80(bench, seeds[1]), ram));
}

}  // namespace
}  // namespace nibblewire
