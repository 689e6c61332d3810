// SPDX-License-Identifier: GPL-3.0-or-later
// The sample tapes with loaders of their own that the build makes
// (tools/loader_tapes), as the tests find them: their files, the labels of
// their loaders and payloads, and their blocks as libspectrum reads them.
#pragma once
#include <gtest/gtest.h>
#include <libspectrum.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "machine/simulated_load.h"
#include "machine/spectrum48.h"
#include "tools/nibble_symbols.h"

namespace nibblewire::testing {

inline std::filesystem::path LoaderTapePath(const std::string& file) {
  return std::filesystem::path(NIBBLEWIRE_LOADER_TAPES_DIR) / file;
}

inline std::vector<std::uint8_t> LoaderTapeFile(const std::string& file) {
  std::ifstream in(LoaderTapePath(file), std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A label of one of the assembled programs ("payload", "turbo_loader").
inline std::uint16_t ProgramLabel(const std::string& program, const std::string& label) {
  return NibbleSymbol(LoaderTapePath(program + ".sym"), label);
}

// One block as libspectrum reads it: its type, the timings it has (0
// where it has none), its pulses and its data.
struct ReadBlock {
  libspectrum_tape_type type = LIBSPECTRUM_TAPE_BLOCK_ROM;
  libspectrum_dword pilot = 0, sync1 = 0, sync2 = 0, zero = 0, one = 0, pause = 0;
  std::size_t pilot_pulses = 0;
  std::vector<libspectrum_dword> pulses;  // a pure tone's pulse (count times) or a pulse sequence
  std::vector<std::uint8_t> data;
};

// Every block of the image; fails the test when libspectrum cannot read it.
inline std::vector<ReadBlock> LibspectrumBlocks(const std::vector<std::uint8_t>& image, libspectrum_id_t format) {
  libspectrum_init();
  libspectrum_tape* tape = libspectrum_tape_alloc();
  std::vector<ReadBlock> blocks;
  if (libspectrum_tape_read(tape, image.data(), image.size(), format, nullptr) != LIBSPECTRUM_ERROR_NONE) {
    ADD_FAILURE() << "libspectrum cannot read the tape";
  }
  libspectrum_tape_iterator it;
  for (libspectrum_tape_block* b = libspectrum_tape_iterator_init(&it, tape); b != nullptr;
       b = libspectrum_tape_iterator_next(&it)) {
    ReadBlock block;
    block.type = libspectrum_tape_block_type(b);
    switch (block.type) {
      case LIBSPECTRUM_TAPE_BLOCK_TURBO:
        block.pilot = libspectrum_tape_block_pilot_length(b);
        block.pilot_pulses = libspectrum_tape_block_pilot_pulses(b);
        block.sync1 = libspectrum_tape_block_sync1_length(b);
        block.sync2 = libspectrum_tape_block_sync2_length(b);
        [[fallthrough]];
      case LIBSPECTRUM_TAPE_BLOCK_PURE_DATA:
        block.zero = libspectrum_tape_block_bit0_length(b);
        block.one = libspectrum_tape_block_bit1_length(b);
        [[fallthrough]];
      case LIBSPECTRUM_TAPE_BLOCK_ROM:
      case LIBSPECTRUM_TAPE_BLOCK_RAW_DATA:
        block.pause = libspectrum_tape_block_pause(b);
        block.data.assign(libspectrum_tape_block_data(b),
                          libspectrum_tape_block_data(b) + libspectrum_tape_block_data_length(b));
        break;
      case LIBSPECTRUM_TAPE_BLOCK_PURE_TONE:
        block.pulses.assign(libspectrum_tape_block_count(b), libspectrum_tape_block_pulse_length(b));
        break;
      case LIBSPECTRUM_TAPE_BLOCK_PULSES:
        for (std::size_t i = 0; i < libspectrum_tape_block_count(b); ++i) {
          block.pulses.push_back(libspectrum_tape_block_pulse_lengths(b, i));
        }
        break;
      default:
        break;
    }
    blocks.push_back(std::move(block));
  }
  libspectrum_tape_free(tape);
  return blocks;
}

// What the tape's blocks put at known places in memory: the data after
// each ROM Bytes header, at its address, and the data of each block of the
// loaders' own format (flag 0x5A, address, length, entry, data, checksum).
struct LoadedBytes {
  std::uint16_t address;
  std::vector<std::uint8_t> bytes;
};

inline std::vector<LoadedBytes> LoadedByTape(const std::vector<ReadBlock>& blocks) {
  std::vector<LoadedBytes> loaded;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::vector<std::uint8_t>& data = blocks[i].data;
    const auto word = [&](std::size_t at) { return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8); };
    if (data.size() == 19 && data[0] == 0x00 && data[1] == 0x03 && i + 1 < blocks.size()) {
      const std::vector<std::uint8_t>& next = blocks[i + 1].data;
      if (next.size() >= 2) loaded.push_back({word(14), {next.begin() + 1, next.end() - 1}});
    } else if (data.size() >= 8 && data[0] == 0x5A && blocks[i].type != LIBSPECTRUM_TAPE_BLOCK_ROM) {
      loaded.push_back({word(1), {data.begin() + 7, data.end() - 1}});
    }
  }
  return loaded;
}

// Whether the bytes of each block lie where the tape sent them in ram (the
// 48K from 0x4000).
inline void ExpectLoaded(const std::vector<LoadedBytes>& loaded, std::span<const std::uint8_t> ram) {
  for (const LoadedBytes& block : loaded) {
    SCOPED_TRACE(block.address);
    EXPECT_TRUE(std::equal(block.bytes.begin(), block.bytes.end(), ram.begin() + (block.address - 0x4000)));
  }
}

// The sample tapes, each with the program it ends in.
struct SampleTape {
  const char* file;
  const char* payload;  // "payload", or "key_payload" that then waits for a key
  bool own_loader;      // false: ROM blocks alone, which stay block by block
  // A tape whose blocks libspectrum reads that carries the same data, for a
  // tape it cannot read (CSW recordings, call sequences); nullptr: itself.
  const char* data_as = nullptr;
  // SkoolKit's tap2sna plays its blocks (it plays no CSW recording, and
  // follows no call sequence).
  bool skoolkit_plays = true;
};
inline const SampleTape kSampleTapes[] = {
    {"turbo.tzx", "payload", true},
    {"csw_rle.tzx", "payload", true, "turbo.tzx", false},
    {"csw_zrle.tzx", "payload", true, "turbo.tzx", false},
    {"call_sequence.tzx", "payload", true, "turbo.tzx", false},
    {"tone_pulses_data.tzx", "payload", true},
    {"loading_screen.tzx", "payload", true},
    {"rom_edge.tzx", "payload", true},
    {"key_wait.tzx", "key_payload", true},
    {"rom_timed.tzx", "payload", false},
    {"rom_timed.tap", "payload", false},
    {"rom_between_signals.tzx", "payload", false},
};

inline void PrintTo(const SampleTape& tape, std::ostream* out) { *out << tape.file; }

// "turbo_tzx": a test name's last part.
inline std::string SampleTapeName(const ::testing::TestParamInfo<SampleTape>& info) {
  std::string name = info.param.file;
  for (char& c : name) c = c == '.' ? '_' : c;
  return name;
}

inline std::vector<ReadBlock> SampleTapeBlocks(const SampleTape& tape) {
  const std::string file = tape.data_as != nullptr ? tape.data_as : tape.file;
  const bool tap = file.size() > 4 && file.compare(file.size() - 4, 4, ".tap") == 0;
  return LibspectrumBlocks(LoaderTapeFile(file), tap ? LIBSPECTRUM_ID_TAPE_TAP : LIBSPECTRUM_ID_TAPE_TZX);
}

inline spectrum48::SimulatedLoad SimulateSampleLoad(const SampleTape& tape, const std::vector<std::uint8_t>& rom) {
  spectrum48::SimulatedLoadOptions options;
  options.rom = rom;
  return spectrum48::SimulateLoad(LoaderTapeFile(tape.file), options);
}

// A fresh 48K on the ROM, in the state the load gave.
inline std::unique_ptr<spectrum48::Spectrum48> ResumedLoad(const spectrum48::SimulatedLoad& load,
                                                           const std::vector<std::uint8_t>& rom) {
  auto spectrum = std::make_unique<spectrum48::Spectrum48>(rom);
  std::copy(load.ram.begin(), load.ram.end(), spectrum->MutableMemory().begin() + 0x4000);
  const spectrum48::CpuRegisters& r = load.registers;
  const std::pair<Z80_REG_T, std::uint16_t> registers[] = {
      {regAF, r.af},   {regBC, r.bc},   {regDE, r.de},       {regHL, r.hl}, {regAF_, r.af_},   {regBC_, r.bc_},
      {regDE_, r.de_}, {regHL_, r.hl_}, {regIX, r.ix},       {regIY, r.iy}, {regSP, r.sp},     {regPC, r.pc},
      {regI, r.i},     {regR, r.r},     {regR7, r.r & 0x80}, {regIM, r.im}, {regIFF1, r.iff1}, {regIFF2, r.iff2}};
  for (const auto& [reg, value] : registers) spectrum->SetRegister(reg, value);
  return spectrum;
}

inline std::uint16_t Peek16(std::span<const std::uint8_t, 0x10000> memory, std::uint16_t address) {
  return static_cast<std::uint16_t>(memory[address] | memory[static_cast<std::uint16_t>(address + 1)] << 8);
}

}  // namespace nibblewire::testing
