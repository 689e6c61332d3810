// SPDX-License-Identifier: GPL-3.0-or-later
// The sample tapes with loaders of their own, read back by libspectrum: each
// holds the blocks it was made of, at the timings its loader reads (the
// loader's own labels); its BASIC program and loader are on ROM blocks the
// ROM reads; its own blocks carry their place, their length and a passing
// checksum, and the payload its check word; the ROM-only tapes hold the
// same program in each of their forms; and the tapes that need a simulated
// load are told from the rest.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/playable_tzx.h"
#include "machine/simulated_load.h"
#include "machine/tape_player.h"
#include "tests/loader_tapes/loader_tapes.h"

namespace nibblewire::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr auto kRom = LIBSPECTRUM_TAPE_BLOCK_ROM, kTurbo = LIBSPECTRUM_TAPE_BLOCK_TURBO,
               kTone = LIBSPECTRUM_TAPE_BLOCK_PURE_TONE, kPulses = LIBSPECTRUM_TAPE_BLOCK_PULSES,
               kPureData = LIBSPECTRUM_TAPE_BLOCK_PURE_DATA;

std::uint8_t Xor(const Bytes& bytes) {
  std::uint8_t parity = 0;
  for (std::uint8_t byte : bytes) parity ^= byte;
  return parity;
}

std::uint16_t Word(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

std::vector<libspectrum_tape_type> Types(const std::vector<ReadBlock>& blocks) {
  std::vector<libspectrum_tape_type> types;
  for (const ReadBlock& block : blocks) types.push_back(block.type);
  return types;
}

std::vector<ReadBlock> TzxBlocks(const std::string& file) {
  return LibspectrumBlocks(LoaderTapeFile(file), LIBSPECTRUM_ID_TAPE_TZX);
}

// The tapes whose programs load with a loader of their own, the loader, and
// where each own block goes and what it starts.
struct OwnTape {
  const char* file;
  const char* loader;
  const char* payload;
  std::vector<libspectrum_tape_type> types;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> places;  // each own block's address and entry
};
const OwnTape kOwnTapes[] = {
    {"turbo.tzx", "turbo_loader", "payload", {kRom, kRom, kRom, kRom, kTurbo}, {{0x9000, 0x9000}}},
    {"key_wait.tzx", "turbo_loader", "key_payload", {kRom, kRom, kRom, kRom, kTurbo}, {{0x9000, 0x9000}}},
    {"tone_pulses_data.tzx",
     "tone_loader",
     "payload",
     {kRom, kRom, kRom, kRom, kTone, kPulses, kPureData},
     {{0x9000, 0x9000}}},
    {"loading_screen.tzx",
     "screen_loader",
     "payload",
     {kRom, kRom, kRom, kRom, kTurbo, kTurbo},
     {{0x4000, 0}, {0x9000, 0x9000}}},
    {"rom_edge.tzx", "rom_edge_loader", "payload", {kRom, kRom, kRom, kRom, kTurbo}, {{0x9000, 0x9000}}},
};

// Every pulse of the signal after the ROM blocks has a length the loader
// looks for; a tape and its loader made apart would drift here first.
TEST(LoaderTapes, PlayAtTheTimingsTheirLoadersRead) {
  for (const OwnTape& tape : kOwnTapes) {
    SCOPED_TRACE(tape.file);
    const std::vector<ReadBlock> blocks = TzxBlocks(tape.file);
    ASSERT_EQ(Types(blocks), tape.types);
    const auto label = [&](const char* name) { return ProgramLabel(tape.loader, name); };
    for (std::size_t i = 4; i < blocks.size(); ++i) {
      const ReadBlock& block = blocks[i];
      if (block.type == kTurbo) {
        EXPECT_EQ(block.pilot, label("PILOT_PULSE"));
        EXPECT_EQ(block.pilot_pulses, label("PILOT_PULSES"));
        EXPECT_EQ(block.sync1, label("SYNC1_PULSE"));
        EXPECT_EQ(block.sync2, label("SYNC2_PULSE"));
      }
      if (block.type == kTone) {
        EXPECT_EQ(block.pulses, std::vector<libspectrum_dword>(label("PILOT_PULSES"), label("PILOT_PULSE")));
      }
      if (block.type == kPulses) {
        EXPECT_EQ(block.pulses, (std::vector<libspectrum_dword>{label("SYNC1_PULSE"), label("SYNC2_PULSE")}));
      }
      if (block.type == kTurbo || block.type == kPureData) {
        EXPECT_EQ(block.zero, label("ZERO_PULSE"));
        EXPECT_EQ(block.one, label("ONE_PULSE"));
      }
    }
    // The ROM's pilot (2168) and bits (855, 1710) lie outside every loader's.
    EXPECT_NE(label("PILOT_PULSE"), 2168);
    EXPECT_NE(label("ZERO_PULSE"), 855);
  }
}

// The BASIC program (a Program header that starts at line 10) and the loader
// (a Bytes header for 0x8000 and the loader's length, then its code) are on
// ROM blocks whose checksums pass.
TEST(LoaderTapes, StartWithTheLoaderOnRomBlocks) {
  for (const OwnTape& tape : kOwnTapes) {
    SCOPED_TRACE(tape.file);
    const std::vector<ReadBlock> blocks = TzxBlocks(tape.file);
    ASSERT_GE(blocks.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(Xor(blocks[i].data), 0) << "block " << i;
    const Bytes& basic = blocks[0].data;
    ASSERT_EQ(basic.size(), 19u);
    EXPECT_EQ(basic[0], 0x00);       // flag: header
    EXPECT_EQ(basic[1], 0x00);       // Program
    EXPECT_EQ(Word(basic, 14), 10);  // LINE 10
    const Bytes& header = blocks[2].data;
    const Bytes loader = LoaderTapeFile(std::string(tape.loader) + ".bin");
    ASSERT_EQ(header.size(), 19u);
    EXPECT_EQ(header[1], 0x03);  // Bytes
    EXPECT_EQ(Word(header, 12), loader.size());
    EXPECT_EQ(Word(header, 14), 0x8000);
    EXPECT_EQ(Word(header, 14), ProgramLabel(tape.loader, "loader"));
    EXPECT_EQ(blocks[3].data.front(), 0xFF);
    EXPECT_EQ(Slice(blocks[3].data, 1, blocks[3].data.size() - 1), loader);
  }
}

// Each own block: flag 0x5A, address, length, entry (0 while more follow),
// the data, an XOR of 0 over it all. The last one holds the payload with
// its check word, the 16-bit sum of every byte before it, and starts it.
TEST(LoaderTapes, OwnBlocksCarryTheirPlaceAndAPassingChecksum) {
  for (const OwnTape& tape : kOwnTapes) {
    SCOPED_TRACE(tape.file);
    std::vector<Bytes> own;
    for (const ReadBlock& block : TzxBlocks(tape.file)) {
      if (block.type == kTurbo || block.type == kPureData) own.push_back(block.data);
    }
    ASSERT_EQ(own.size(), tape.places.size());
    for (std::size_t i = 0; i < own.size(); ++i) {
      const Bytes& block = own[i];
      ASSERT_GE(block.size(), 8u);
      EXPECT_EQ(block[0], 0x5A);
      EXPECT_EQ(Word(block, 1), tape.places[i].first);
      EXPECT_EQ(Word(block, 3), block.size() - 8);
      EXPECT_EQ(Word(block, 5), tape.places[i].second);
      EXPECT_EQ(Xor(block), 0);
    }
    const Bytes payload = Slice(own.back(), 7, own.back().size() - 1);
    const Bytes assembled = LoaderTapeFile(std::string(tape.payload) + ".bin");
    ASSERT_EQ(payload.size(), assembled.size());
    EXPECT_EQ(Slice(payload, 0, payload.size() - 2), Slice(assembled, 0, assembled.size() - 2));
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i + 2 < payload.size(); ++i) sum = static_cast<std::uint16_t>(sum + payload[i]);
    EXPECT_EQ(Word(payload, payload.size() - 2), sum);
    EXPECT_NE(sum, 0);
    EXPECT_EQ(ProgramLabel(tape.payload, "check_word"), 0x9000 + payload.size() - 2);
  }
  EXPECT_EQ(TzxBlocks("loading_screen.tzx").at(4).data.size(), 6912u + 8);
}

// The program on ROM blocks alone: the TAP holds the TZX's data blocks,
// which there are ROM blocks (0x10) and turbo blocks at exactly the ROM's
// timings between text and group blocks; the tape with signals between its
// ROM blocks has the same ROM blocks round a tone, pulses, pure data and a
// direct recording.
TEST(LoaderTapes, RomOnlyTapesHoldTheSameProgram) {
  const std::vector<ReadBlock> tap = LibspectrumBlocks(LoaderTapeFile("rom_timed.tap"), LIBSPECTRUM_ID_TAPE_TAP);
  const std::vector<ReadBlock> tzx = TzxBlocks("rom_timed.tzx");
  const std::vector<ReadBlock> signals = TzxBlocks("rom_between_signals.tzx");
  ASSERT_EQ(Types(tap), (std::vector<libspectrum_tape_type>{kRom, kRom, kRom, kRom}));
  ASSERT_EQ(Types(tzx), (std::vector<libspectrum_tape_type>{LIBSPECTRUM_TAPE_BLOCK_COMMENT, kRom, kRom,
                                                            LIBSPECTRUM_TAPE_BLOCK_GROUP_START, kTurbo, kTurbo,
                                                            LIBSPECTRUM_TAPE_BLOCK_GROUP_END}));
  ASSERT_EQ(Types(signals), (std::vector<libspectrum_tape_type>{kRom, kRom, kTone, kPulses, kPureData,
                                                                LIBSPECTRUM_TAPE_BLOCK_RAW_DATA, kRom, kRom}));
  const std::vector<Bytes> in_tzx = {tzx[1].data, tzx[2].data, tzx[4].data, tzx[5].data};
  const std::vector<Bytes> in_signals = {signals[0].data, signals[1].data, signals[6].data, signals[7].data};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tap[i].data, in_tzx[i]);
    EXPECT_EQ(tap[i].data, in_signals[i]);
    EXPECT_EQ(Xor(tap[i].data), 0);
  }
  for (std::size_t i : {4u, 5u}) {
    EXPECT_EQ(tzx[i].pilot, 2168u);
    EXPECT_EQ(tzx[i].pilot_pulses, i == 4 ? 8063u : 3223u);  // as SA-BYTES gives a header and data
    EXPECT_EQ(tzx[i].sync1, 667u);
    EXPECT_EQ(tzx[i].sync2, 735u);
    EXPECT_EQ(tzx[i].zero, 855u);
    EXPECT_EQ(tzx[i].one, 1710u);
  }
  // The Bytes header sends the payload to 0x9000, where the BASIC program's
  // RANDOMIZE USR 36864 starts it.
  EXPECT_EQ(Word(tap[2].data, 14), ProgramLabel("payload", "start"));
  EXPECT_EQ(Slice(tap[3].data, 1, tap[3].data.size() - 1).size(), LoaderTapeFile("payload.bin").size());
}

// The pulses of a turbo block as it plays: pilot, syncs, two pulses a bit.
std::vector<libspectrum_dword> TurboSignal(const ReadBlock& turbo) {
  std::vector<libspectrum_dword> pulses(turbo.pilot_pulses, turbo.pilot);
  pulses.insert(pulses.end(), {turbo.sync1, turbo.sync2});
  for (const std::uint8_t byte : turbo.data) {
    for (int bit = 7; bit >= 0; --bit) pulses.insert(pulses.end(), 2, (byte >> bit & 1) != 0 ? turbo.one : turbo.zero);
  }
  return pulses;
}

// The T-state at which the tape, played edge by edge from 0, ends.
std::uint64_t PlayedLength(const Bytes& image) {
  spectrum48::TapePlayer player(image);
  player.Start(0);
  player.LevelAt(UINT64_MAX);
  EXPECT_EQ(player.error(), "");
  return player.EndTState();
}

// The CSW tapes play turbo.tzx's payload block as a recording at 44,100 Hz:
// played out, each of its pulses lies within a sample (79 T-states) of the
// turbo block's, RLE and Z-RLE alike, and the tape ends within a sample of
// turbo.tzx's end. The tape of call sequences plays turbo.tzx's blocks once
// each: it ends when turbo.tzx ends, to the T-state, but for the payload's
// second of pause, which a tape's last block leaves unplayed.
TEST(LoaderTapes, CswAndCallSequenceTapesPlayTheTurboTapesSignal) {
  const std::vector<ReadBlock> turbo = TzxBlocks("turbo.tzx");
  ASSERT_EQ(Types(turbo), (std::vector<libspectrum_tape_type>{kRom, kRom, kRom, kRom, kTurbo}));
  const spectrum48::PlayableTzx rle = spectrum48::ForPlaying(LoaderTapeFile("csw_rle.tzx"));
  ASSERT_EQ(rle.refusal, "");
  EXPECT_EQ(spectrum48::ForPlaying(LoaderTapeFile("csw_zrle.tzx")).image, rle.image);
  const std::vector<ReadBlock> played = LibspectrumBlocks(rle.image, LIBSPECTRUM_ID_TAPE_TZX);
  ASSERT_GT(played.size(), 5u);
  std::vector<libspectrum_dword> pulses;
  for (std::size_t i = 0; i < played.size(); ++i) {
    SCOPED_TRACE(i);
    if (i < 4) {
      EXPECT_EQ(played[i].data, turbo[i].data);
    } else if (i + 1 < played.size()) {
      ASSERT_EQ(played[i].type, kPulses);
      pulses.insert(pulses.end(), played[i].pulses.begin(), played[i].pulses.end());
    } else {
      EXPECT_EQ(played[i].type, LIBSPECTRUM_TAPE_BLOCK_PAUSE);
    }
  }
  const std::vector<libspectrum_dword> signal = TurboSignal(turbo[4]);
  ASSERT_EQ(pulses.size(), signal.size());
  for (std::size_t i = 0; i < signal.size(); ++i) {
    ASSERT_NEAR(pulses[i], signal[i], 80.0) << "pulse " << i;
  }
  const std::uint64_t turbo_end = PlayedLength(LoaderTapeFile("turbo.tzx"));
  EXPECT_NEAR(static_cast<double>(PlayedLength(LoaderTapeFile("csw_zrle.tzx"))), static_cast<double>(turbo_end), 80.0);
  EXPECT_EQ(PlayedLength(LoaderTapeFile("call_sequence.tzx")), turbo_end + spectrum48::kTStatesPerSecond);
}

// Which tapes the server runs on the emulated 48K, judged by their blocks:
// every tape with a loader of its own, and ROM blocks with signals between
// them (whose run then finds nothing reading them); not the ROM-timed TZX
// with its text and group blocks, nor the TAP.
TEST(LoaderTapes, NeedASimulatedLoadWhenTheyHoldSignalsBesideRomBlocks) {
  for (const SampleTape& tape : kSampleTapes) {
    SCOPED_TRACE(tape.file);
    const bool signals = std::string(tape.file) == "rom_between_signals.tzx";
    EXPECT_EQ(spectrum48::NeedsSimulation(LoaderTapeFile(tape.file)), tape.own_loader || signals);
  }
}

}  // namespace
}  // namespace nibblewire::testing
