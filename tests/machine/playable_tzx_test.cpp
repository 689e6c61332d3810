// SPDX-License-Identifier: GPL-3.0-or-later
// A TZX rewritten for libspectrum to play: CSW recordings become pulse
// sequences at the T-states their samples round to from the block's start,
// call sequences are played out into copies of the blocks they call, and
// every jump still lands on the block it aimed at; each recording or call
// that cannot be played so refuses the tape with its reason, a zlib bomb
// and a lying pulse count among them. libspectrum then plays a long pulse
// split by pulses of no length as one level.
#include "machine/playable_tzx.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "machine/tape_player.h"
#include "tests/machine/tape_images.h"

namespace nibblewire::testing {
namespace {

using spectrum48::ForPlaying;

const Bytes kTzxHeader{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};

Bytes Tzx(std::initializer_list<Bytes> blocks) {
  Bytes image = kTzxHeader;
  for (const Bytes& block : blocks) image.insert(image.end(), block.begin(), block.end());
  return image;
}

constexpr std::uint8_t kRle = 1, kZRle = 2;
constexpr std::uint32_t kTStateRate = 3'500'000;  // a sample a T-state

Bytes Packed(const Bytes& rle) {
  uLongf size = compressBound(static_cast<uLong>(rle.size()));
  Bytes packed(size);
  EXPECT_EQ(compress(packed.data(), &size, rle.data(), static_cast<uLong>(rle.size())), Z_OK);
  packed.resize(size);
  return packed;
}

// Pulse sequences (0x13) of one pulse of length: what the tests call A, B, C.
Bytes Pulse(std::uint16_t length) {
  return {0x13, 1, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
}
const Bytes kA = Pulse(100), kB = Pulse(200), kC = Pulse(300);
const Bytes kEmptyText = {0x30, 0x00};
const Bytes kReturn = {0x27};
Bytes Jump(std::int16_t offset) {
  return {0x23, static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8)};
}
Bytes Calls(std::initializer_list<std::int16_t> offsets) {
  Bytes block = {0x26, static_cast<std::uint8_t>(offsets.size()), 0};
  for (const std::int16_t offset : offsets) PushLittle(block, static_cast<std::uint16_t>(offset), 2);
  return block;
}

// The stored (uncompressed) zlib stream of the RLE bytes 10, 10, 10: header,
// a final stored block of 3 bytes, then the Adler-32 (a 31, b 63).
const Bytes kStoredZRle = {0x78, 0x01, 0x01, 0x03, 0x00, 0xFC, 0xFF, 10, 10, 10, 0x00, 0x3F, 0x00, 0x1F};

TEST(ForPlaying, RewritesCswRecordingsAndCallSequences) {
  const Bytes called_copy = Join({Jump(2), kC, kA, kEmptyText});
  Bytes many_pulses(256, 1);  // 256 pulses of a sample each
  Bytes two_sequences = {0x13, 255};
  for (int i = 0; i < 255; ++i) two_sequences.insert(two_sequences.end(), {1, 0});
  two_sequences.insert(two_sequences.end(), {0x13, 1, 1, 0});
  struct Case {
    const char* what;
    Bytes image, played;
  };
  const Case cases[] = {
      // 10 samples at 44,100 Hz are 793.65 T-states: 794, 793, 794 keep the
      // block's end at 2381, where three of 794 would drift.
      {"RLE pulses rounded from the block's start", Tzx({CswBlock(0, 44100, kRle, 3, {10, 10, 10})}),
       Tzx({{0x13, 3, 0x1A, 0x03, 0x19, 0x03, 0x1A, 0x03}})},
      {"Z-RLE pulses", Tzx({CswBlock(0, 44100, kZRle, 3, kStoredZRle)}),
       Tzx({{0x13, 3, 0x1A, 0x03, 0x19, 0x03, 0x1A, 0x03}})},
      // 140,000 T-states: 65,535, none, 65,535, none, 8,930.
      {"a long pulse split by pulses of no length",
       Tzx({CswBlock(0, kTStateRate, kRle, 1, {0, 0xE0, 0x22, 0x02, 0x00})}),
       Tzx({{0x13, 5, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xE2, 0x22}})},
      {"the pause after it", Tzx({CswBlock(1000, kTStateRate, kRle, 1, {100})}),
       Tzx({{0x13, 1, 100, 0}, {0x20, 0xE8, 0x03}})},
      {"no pulses, no pause", Tzx({CswBlock(0, 44100, kRle, 0, {}), kA}), Tzx({kEmptyText, kA})},
      {"255 pulses to a sequence", Tzx({CswBlock(0, kTStateRate, kRle, 256, many_pulses)}), Tzx({two_sequences})},
      // Blocks 1 and 3 jump over the recording, now two blocks long, and
      // over the called blocks: 2 and 3 played out.
      {"a jump over a recording", Tzx({Jump(2), CswBlock(0, kTStateRate, kRle, 256, many_pulses), kA}),
       Tzx({Jump(3), two_sequences, kA})},
      {"calls in order, then a jump over the called blocks",
       Tzx({kA, Calls({2, 4}), Jump(5), kB, kReturn, kC, kReturn, kA}),
       Tzx({kA, kEmptyText, kB, kEmptyText, kC, kEmptyText, Jump(5), kB, kEmptyText, kC, kEmptyText, kA})},
      {"a jump back across a call sequence", Tzx({kA, Calls({2}), Jump(-2), kB, kReturn}),
       Tzx({kA, kEmptyText, kB, kEmptyText, Jump(-4), kB, kEmptyText})},
      // Each copy's jump lands two blocks on in that copy, not at the block
      // the sequence was copied from.
      {"a jump in a called sequence", Tzx({Calls({2, 2}), {0x20, 0, 0}, Jump(2), kC, kA, kReturn}),
       Tzx({kEmptyText, called_copy, called_copy, {0x20, 0, 0}, called_copy})},
      // libspectrum fails on the jump off the tape if it ever plays it.
      {"a jump off the tape stays off it", Tzx({Calls({1}), kReturn, Jump(5)}),
       Tzx({kEmptyText, kEmptyText, kEmptyText, Jump(1)})},
      {"a select block, as a text", Tzx({{0x28, 6, 0, 1, 1, 0, 1, 'a'}, kA}), Tzx({kEmptyText, kA})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const spectrum48::PlayableTzx playable = ForPlaying(c.image);
    EXPECT_EQ(playable.refusal, "");
    EXPECT_EQ(playable.image, c.played);
  }
}

TEST(ForPlaying, RefusesWhatItCannotPlayAndSaysWhy) {
  // Eight million pulses from 8 KB: the count states every one of them.
  const Bytes bomb = Packed(Bytes(8'500'000, 1));
  Bytes long_sequence = {0x15, 0x4F, 0x00, 0x00, 0x00, 8};  // a direct recording of 300 bytes
  PushLittle(long_sequence, 300, 3);
  long_sequence.resize(long_sequence.size() + 300, 0x55);
  Bytes many_calls = {0x26, 0xFF, 0xFF};  // 65,535 calls of block 2
  for (int i = 0; i < 0xFFFF; ++i) PushLittle(many_calls, 1, 2);
  Bytes empty_calls = {0x26, 0xFF, 0xFF};  // 65,535 calls of the return at block 3
  for (int i = 0; i < 0xFFFF; ++i) PushLittle(empty_calls, 1, 2);
  struct Case {
    const char* what;
    Bytes image;
    const char* refusal;
  };
  const Case cases[] = {
      {"a recording too short for its fields", Tzx({{0x18, 9, 0, 0, 0, 0, 0, 0x44, 0xAC, 0, 1, 0, 0, 0}}),
       "the CSW recording in block 1 is too short"},
      {"a rate of 0", Tzx({kA, CswBlock(0, 0, kRle, 1, {10})}), "the CSW recording in block 2 has a sample rate of 0"},
      {"another compression", Tzx({CswBlock(0, 44100, 3, 1, {10})}),
       "the CSW recording in block 1 has a compression of type 3, neither RLE nor Z-RLE"},
      {"more pulses than stated", Tzx({CswBlock(0, 44100, kRle, 1, {10, 10})}),
       "the CSW recording in block 1 holds more pulses than the 1 it states"},
      {"fewer pulses than stated", Tzx({CswBlock(0, 44100, kRle, 3, {10, 10})}),
       "the CSW recording in block 1 holds 2 pulses, not the 3 it states"},
      {"a long pulse cut short", Tzx({CswBlock(0, 44100, kRle, 1, {0, 0x10, 0x27})}),
       "the CSW recording in block 1 ends inside a pulse"},
      {"20 minutes and a second", Tzx({CswBlock(0, 1, kRle, 1, {0, 0xB1, 0x04, 0, 0})}),
       "the CSW recording in block 1 plays longer than 20 minutes"},
      {"Z-RLE that is not zlib's", Tzx({CswBlock(0, 44100, kZRle, 3, {10, 10, 10})}),
       "the CSW recording in block 1 has damaged Z-RLE data"},
      {"Z-RLE cut short", Tzx({CswBlock(0, 44100, kZRle, 3, Bytes(kStoredZRle.begin(), kStoredZRle.end() - 5))}),
       "the CSW recording in block 1 has damaged Z-RLE data"},
      {"a zlib bomb", Tzx({CswBlock(0, 44100, kZRle, 0xFFFFFFFF, bomb)}),
       "played out, it would be more than 16 MiB longer than its file"},
      {"the same bomb, its count a lie", Tzx({CswBlock(0, 44100, kZRle, 1000, bomb)}),
       "the CSW recording in block 1 holds more pulses than the 1000 it states"},
      {"a call off the tape", Tzx({kA, kReturn, Calls({-2, -3})}),
       "the call sequence in block 3 calls block 0, which is not on the tape"},
      {"a called sequence with no return", Tzx({Calls({1}), kA}),
       "the call sequence in block 1 calls block 2, whose sequence has no return (block 0x27)"},
      {"a call in a called sequence", Tzx({Calls({1}), Calls({2}), kReturn, kA, kReturn}),
       "the call sequence in block 1 calls block 2, whose sequence holds another call sequence (block 2)"},
      {"a jump out of a called sequence", Tzx({Calls({1}), Jump(2), kReturn, kA}),
       "the jump in block 2 leaves the called sequence it is in"},
      {"calls that grow past the bound", Tzx({many_calls, long_sequence, kReturn}),
       "played out, it would be more than 16 MiB longer than its file"},
      {"a jump over more blocks than an offset holds", Tzx({Jump(2), empty_calls, kReturn}),
       "the jump in block 1 reaches too far once the tape is played out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ForPlaying(c.image).refusal, c.refusal);
  }
}

// Two edges at one T-state leave the EAR level as it was: a pulse of
// 140,000 T-states is one level from its first edge to the next.
TEST(ForPlaying, LongPulsePlaysAsOneLevel) {
  spectrum48::TapePlayer player(Tzx({CswBlock(0, kTStateRate, kRle, 2, {0, 0xE0, 0x22, 0x02, 0x00, 100}), kA}));
  player.Start(0);
  const bool level = player.LevelAt(0);
  for (const std::uint64_t t : {1u, 65'535u, 65'536u, 131'070u, 139'999u}) EXPECT_EQ(player.LevelAt(t), level) << t;
  EXPECT_NE(player.LevelAt(140'000), level);
  EXPECT_NE(player.LevelAt(140'099), level);
  EXPECT_EQ(player.LevelAt(140'100), level);  // the next block's first edge ends the second pulse
}

}  // namespace
}  // namespace nibblewire::testing
