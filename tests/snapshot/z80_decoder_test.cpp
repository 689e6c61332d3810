// SPDX-License-Identifier: GPL-3.0-or-later
// The forward pass and the backward passes of the Z80 decoding, on small byte
// fixtures in the TransferBuffer: runs and lone ED bytes, the two patterns
// that a backward test of the bytes alone misreads, a run written whole
// across a stop address, and the streams the forward pass refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "snapshot/memory_image.h"
#include "snapshot/z80_image.h"
#include "tests/snapshot/snapshot_test_fixtures.h"

namespace nibblewire {
namespace {

using ::testing::ElementsAreArray;
using testing::Bytes;

Bytes Repeat(std::uint8_t value, std::size_t count) { return Bytes(count, value); }
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

constexpr std::int32_t kDataFirst = 1000;  // where the fixtures' data lie

// A buffer with the data at index 1000 and a stream that decodes them into
// the top of the image, expected_length bytes ending at 0xFFFF.
struct Fixture {
  explicit Fixture(const Bytes& data, std::size_t expected_length, bool compressed = true) {
    buffer->fill(0x99);
    std::copy(data.begin(), data.end(), buffer->begin() + kDataFirst);
    stream.first = kDataFirst;
    stream.last = kDataFirst + static_cast<std::int32_t>(data.size()) - 1;
    stream.compressed = compressed;
    stream.image_length = static_cast<std::int32_t>(expected_length);
    stream.image_first = kImageLast + 1 - stream.image_length;
  }
  std::uint16_t StopAddress(std::int32_t index) const { return static_cast<std::uint16_t>(index + kImageOffset); }
  // Marks, then decodes in one pass down to the stream's image start.
  Bytes Decode() {
    EXPECT_EQ(MarkZ80Runs(*buffer, stream, *marks), std::nullopt);
    decoding.read_index = stream.last;
    decoding.read_first = stream.first;
    DecodeZ80Backward(*buffer, *marks, decoding, StopAddress(stream.image_first));
    return Image();
  }
  Bytes Image() const { return Bytes(buffer->begin() + stream.image_first, buffer->begin() + kImageLast + 1); }

  std::unique_ptr<std::array<std::uint8_t, kTransferBufferSize>> buffer =
      std::make_unique<std::array<std::uint8_t, kTransferBufferSize>>();
  std::unique_ptr<RunMarks> marks = std::make_unique<RunMarks>();
  Z80Stream stream;
  Z80Decoding decoding;
};

TEST(DecodeZ80Backward, DecodesRunsAndLiteralsAsTheyWereWritten) {
  struct Case {
    const char* name;
    Bytes data, image;
  };
  const Case cases[] = {
      {"a run", {0x01, 0xED, 0xED, 0x05, 0xAA, 0x02}, Join({{0x01}, Repeat(0xAA, 5), {0x02}})},
      {"ED ED 00 bb writes nothing", {0x01, 0xED, 0xED, 0x00, 0x07, 0x02}, {0x01, 0x02}},
      {"a lone ED is a literal", {0x01, 0x02, 0x03, 0xED, 0x41}, {0x01, 0x02, 0x03, 0xED, 0x41}},
      {"a literal right after a run of 237",  // ED ED at -3 and -2 of the 0x42
       {0xED, 0xED, 0xED, 0x41, 0x42}, Join({Repeat(0x41, 237), {0x42}})},
      {"a literal two after a lone ED behind a run of ED",  // 256 ED as 255 and a lone one
       {0xED, 0xED, 0xFF, 0xED, 0xED, 0x07, 0x42}, Join({Repeat(0xED, 256), {0x07, 0x42}})},
      {"237 ED bytes, then literals", {0xED, 0xED, 0xED, 0xED, 0x05, 0x41}, Join({Repeat(0xED, 237), {0x05, 0x41}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fixture(c.data, c.image.size());
    EXPECT_THAT(fixture.Decode(), ElementsAreArray(c.image));
    EXPECT_EQ(fixture.decoding.read_index, kDataFirst - 1);
    EXPECT_EQ(fixture.decoding.write_index, fixture.stream.image_first - 1);
  }
}

TEST(DecodeZ80Backward, UncompressedStreamIsCopiedEvenWhereItLooksLikeARun) {
  const Bytes data = {0xED, 0xED, 0x05, 0xAA};
  Fixture fixture(data, data.size(), /*compressed=*/false);
  EXPECT_THAT(fixture.Decode(), ElementsAreArray(data));
}

TEST(DecodeZ80Backward, RunAcrossTheStopIsWrittenWholeAndTheNextPassGoesOn) {
  // 11 22 | AA x 6 | 33 44: the first pass stops inside the run, at the
  // third AA from the top.
  Fixture fixture({0x11, 0x22, 0xED, 0xED, 0x06, 0xAA, 0x33, 0x44}, 10);
  ASSERT_EQ(MarkZ80Runs(*fixture.buffer, fixture.stream, *fixture.marks), std::nullopt);
  fixture.decoding.read_index = fixture.stream.last;
  fixture.decoding.read_first = fixture.stream.first;
  DecodeZ80Backward(*fixture.buffer, *fixture.marks, fixture.decoding, fixture.StopAddress(kImageLast - 4));
  EXPECT_EQ(fixture.decoding.write_index, kImageLast - 8);  // below the stop: the whole run went out
  EXPECT_EQ(fixture.decoding.read_index, kDataFirst + 1);   // at the 22
  DecodeZ80Backward(*fixture.buffer, *fixture.marks, fixture.decoding, fixture.StopAddress(kImageLast - 9));
  EXPECT_THAT(fixture.Image(), ElementsAreArray(Join({{0x11, 0x22}, Repeat(0xAA, 6), {0x33, 0x44}})));
}

TEST(MarkZ80Runs, RefusesStreamsThatDoNotDecodeInPlaceToTheirImage) {
  struct Case {
    const char* name;
    Bytes data;
    std::size_t image_length;
    SnapshotRefusal refusal;
  };
  const Case cases[] = {
      {"a run cut off by the end", {0x01, 0xED, 0xED, 0x05}, 4, SnapshotRefusal::RunCutOff},
      {"ED ED at the very end", {0x01, 0xED, 0xED}, 3, SnapshotRefusal::RunCutOff},
      {"one byte short of the image", {0x01, 0xED, 0xED, 0x05, 0xAA}, 7, SnapshotRefusal::WrongDecodedLength},
      {"one byte more than the image", {0x01, 0xED, 0xED, 0x05, 0xAA}, 5, SnapshotRefusal::WrongDecodedLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fixture(c.data, c.image_length);
    EXPECT_EQ(MarkZ80Runs(*fixture.buffer, fixture.stream, *fixture.marks), c.refusal);
  }
  // Data that expand (ED ED 02 ED is four bytes for two) may lie no higher
  // than their image, or a write would land on bytes still to be read.
  // The second run is read from kDataFirst + 4 and written from image_first + 2.
  Fixture expanding({0xED, 0xED, 0x02, 0xED, 0xED, 0xED, 0x02, 0xED}, 4);
  expanding.stream.image_first = kDataFirst + 2;
  EXPECT_EQ(MarkZ80Runs(*expanding.buffer, expanding.stream, *expanding.marks), std::nullopt);
  expanding.stream.image_first = kDataFirst + 1;
  EXPECT_EQ(MarkZ80Runs(*expanding.buffer, expanding.stream, *expanding.marks), SnapshotRefusal::NotInPlace);
  // Literals too: three bytes one place above their image.
  Fixture literals({0x01, 0x02, 0x03}, 3, /*compressed=*/false);
  literals.stream.image_first = kDataFirst - 1;
  EXPECT_EQ(MarkZ80Runs(*literals.buffer, literals.stream, *literals.marks), SnapshotRefusal::NotInPlace);
  // A run of no copies writes nothing, so it may lie anywhere: after the
  // first such run the image is four bytes behind the reading, and the
  // second is still taken.
  Fixture empty_runs({0x01, 0xED, 0xED, 0x00, 0x07, 0xED, 0xED, 0x00, 0x07}, 1);
  empty_runs.stream.image_first = kDataFirst;
  EXPECT_EQ(MarkZ80Runs(*empty_runs.buffer, empty_runs.stream, *empty_runs.marks), std::nullopt);
}

}  // namespace
}  // namespace nibblewire
