// SPDX-License-Identifier: GPL-3.0-or-later
// Snapshots written by libspectrum, and converted by snapconv, read by our
// readers: the delivered image outside the stub equals the RAM libspectrum
// reads from the same file, and the stub's operands equal its registers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "snapshot/sna_reader.h"
#include "snapshot/z80_reader.h"
#include "tests/snapshot/libspectrum_snapshots.h"
#include "tests/snapshot/snapshot_test_fixtures.h"

namespace nibblewire {
namespace {

using testing::Bytes;
using testing::Machine;

// The operands of a delivered stub, by their offsets in the layout.
Machine StubOperands(const Bytes& image) {
  const auto word = [&](std::size_t at) { return static_cast<std::uint16_t>(image[at] | image[at + 1] << 8); };
  Machine m;
  m.border = image[19];
  m.f_ = image[23], m.a_ = image[24];
  m.hl_ = word(29), m.de_ = word(32), m.bc_ = word(35);
  m.f = image[39], m.a = image[40];
  m.hl = word(43), m.de = word(46), m.bc = word(49);
  m.ix = word(53), m.iy = word(57);
  m.i = image[60];
  m.sp = word(65);
  m.pc = image[70] == 0xC3 ? word(71) : 0;
  return m;
}

enum class Format { Sna, Z80 };

struct Source {
  const char* name;
  Format format;
  int libspectrum_flags;      // for the Z80 files libspectrum writes
  const char* snapconv_args;  // nullptr: no conversion
};

const Source kSources[] = {
    {"SNA by libspectrum", Format::Sna, 0, nullptr},
    {"Z80 by libspectrum, compressed where smaller", Format::Z80, 0, nullptr},
    {"Z80 by libspectrum, every page stored", Format::Z80, LIBSPECTRUM_FLAG_SNAPSHOT_NO_COMPRESSION, nullptr},
    {"Z80 by libspectrum, every page compressed", Format::Z80, LIBSPECTRUM_FLAG_SNAPSHOT_ALWAYS_COMPRESS, nullptr},
    {"Z80 by snapconv from SNA", Format::Z80, 0, ""},
    {"Z80 by snapconv -n from SNA", Format::Z80, 0, "-n"},
    {"SNA by snapconv from Z80", Format::Sna, 0, ""},
};

libspectrum_id_t Id(Format format) {
  return format == Format::Sna ? LIBSPECTRUM_ID_SNAPSHOT_SNA : LIBSPECTRUM_ID_SNAPSHOT_Z80;
}
const char* Name(Format format) { return format == Format::Sna ? "GAME.SNA" : "GAME.Z80"; }

// The file of a source: written by libspectrum, or converted by snapconv
// from a libspectrum file of the other format.
Bytes SourceFile(const Source& source, const Machine& machine, testing::SnapshotBench& bench) {
  if (source.snapconv_args == nullptr) return testing::LibspectrumFile(machine, Id(source.format), source.libspectrum_flags);
  const Format from = source.format == Format::Sna ? Format::Z80 : Format::Sna;
  const std::string in = from == Format::Sna ? "in.sna" : "in.z80";
  const std::string out = source.format == Format::Sna ? "out.sna" : "out.z80";
  bench.root().WriteFile(in, testing::LibspectrumFile(machine, Id(from)));
  const testing::CommandResult converted = testing::RunCommand(
      std::string("snapconv ") + source.snapconv_args + " '" + (bench.root() / in).string() + "' '" +
      (bench.root() / out).string() + "' 2>/dev/null");
  if (converted.status != 0) throw std::runtime_error("snapconv failed");
  return bench.root().ReadFile(out);
}

TEST(LibspectrumReference, OurImageAndStubMatchWhatLibspectrumReads) {
  testing::StartLibspectrum();
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    const Machine machine = testing::RandomMachine(seed);
    for (const Source& source : kSources) {
      SCOPED_TRACE(::testing::Message() << source.name << ", seed " << seed);
      testing::SnapshotBench bench;
      const Bytes file = SourceFile(source, machine, bench);
      const std::optional<Machine> reference = testing::LibspectrumRead(file, Id(source.format));
      ASSERT_TRUE(reference.has_value());
      bench.UseFile(Name(source.format), file);
      const testing::Delivery delivery =
          bench.Load(source.format == Format::Sna ? ReadSnaSnapshot : ReadZ80Snapshot);
      ASSERT_TRUE(delivery.Full());
      const Bytes image = testing::DeliveredImage(delivery.blocks);
      const std::size_t stub_length = source.format == Format::Sna ? 71 : 73;
      EXPECT_TRUE(std::equal(image.begin() + static_cast<std::ptrdiff_t>(stub_length), image.end(),
                             reference->ram.begin() + static_cast<std::ptrdiff_t>(stub_length)));

      const Machine stub = StubOperands(image);
      EXPECT_EQ(stub.border, reference->border);
      EXPECT_EQ(stub.a, reference->a);
      EXPECT_EQ(stub.f, reference->f);
      EXPECT_EQ(stub.bc, reference->bc);
      EXPECT_EQ(stub.de, reference->de);
      EXPECT_EQ(stub.hl, reference->hl);
      EXPECT_EQ(stub.a_, reference->a_);
      EXPECT_EQ(stub.f_, reference->f_);
      EXPECT_EQ(stub.bc_, reference->bc_);
      EXPECT_EQ(stub.de_, reference->de_);
      EXPECT_EQ(stub.hl_, reference->hl_);
      EXPECT_EQ(stub.ix, reference->ix);
      EXPECT_EQ(stub.iy, reference->iy);
      EXPECT_EQ(stub.i, reference->i);
      const std::uint8_t im_opcodes[] = {0x46, 0x56, 0x5E};  // IM 0, IM 1, IM 2
      EXPECT_EQ(image[68], im_opcodes[reference->im]);
      EXPECT_EQ(image[69], reference->iff ? 0xFB : 0xF3);  // EI or DI
      if (source.format == Format::Sna) {
        // libspectrum pops the PC from the stack; the stub's RET does that.
        EXPECT_EQ(stub.sp, static_cast<std::uint16_t>(reference->sp - 2));
        EXPECT_EQ(image[70], 0xC9);
      } else {
        EXPECT_EQ(stub.sp, reference->sp);
        EXPECT_EQ(stub.pc, reference->pc);
      }
    }
  }
}

}  // namespace
}  // namespace nibblewire
