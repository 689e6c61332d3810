// SPDX-License-Identifier: GPL-3.0-or-later
// Tapes for the simulated load's tests, written with libspectrum at the
// timings each test picks: a BASIC loader that loads code and runs it, the
// code of tests/machine/edge_loader.asm, and turbo-speed data in the pulses
// that loader reads.
#pragma once
#include <libspectrum.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "machine/libspectrum_memory.h"
#include "tests/support/tap_builder.h"

namespace nibblewire::testing {

// Pulse lengths of the edge loader's turbo blocks: none is the ROM's.
inline constexpr libspectrum_dword kTurboPilot = 2000, kTurboSync = 600, kTurboZero = 800, kTurboOne = 1600;
// The edge loader reads a block whole, flag and checksum too: the flag lands
// at 0xBFFF and the data from 0xC000.
inline constexpr std::uint16_t kLoaderAddress = 0x8000, kPayloadAddress = 0xC000, kLoaderResult = 0xBF00;

class TzxWriter {
 public:
  TzxWriter() : tape_(libspectrum_tape_alloc()) { libspectrum_init(); }
  ~TzxWriter() { libspectrum_tape_free(tape_); }
  TzxWriter(const TzxWriter&) = delete;
  TzxWriter& operator=(const TzxWriter&) = delete;

  // A standard-speed block of flag and data (the checksum added).
  TzxWriter& Rom(std::uint8_t flag, const Bytes& data, libspectrum_dword pause_ms = 100) {
    auto* block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_ROM);
    SetData(block, flag, data);
    libspectrum_tape_block_set_pause(block, pause_ms);
    return Append(block);
  }
  // A turbo block at the edge loader's timings unless told otherwise.
  TzxWriter& Turbo(std::uint8_t flag, const Bytes& data, libspectrum_dword pilot = kTurboPilot,
                   size_t pilot_pulses = 1000, libspectrum_dword sync1 = kTurboSync,
                   libspectrum_dword sync2 = kTurboSync, libspectrum_dword zero = kTurboZero,
                   libspectrum_dword one = kTurboOne) {
    auto* block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_TURBO);
    libspectrum_tape_block_set_pilot_length(block, pilot);
    libspectrum_tape_block_set_pilot_pulses(block, pilot_pulses);
    libspectrum_tape_block_set_sync1_length(block, sync1);
    libspectrum_tape_block_set_sync2_length(block, sync2);
    return Append(SetBits(block, flag, data, zero, one));
  }
  TzxWriter& Tone(libspectrum_dword length, size_t count) {
    auto* block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_PURE_TONE);
    libspectrum_tape_block_set_pulse_length(block, length);
    libspectrum_tape_block_set_count(block, count);
    return Append(block);
  }
  TzxWriter& Pulses(const std::vector<libspectrum_dword>& lengths) {
    auto* block = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_PULSES);
    libspectrum_tape_block_set_count(block, lengths.size());
    libspectrum_tape_block_set_pulse_lengths(block, spectrum48::LibspectrumCopy(lengths));
    return Append(block);
  }
  TzxWriter& PureData(std::uint8_t flag, const Bytes& data, libspectrum_dword zero, libspectrum_dword one) {
    return Append(SetBits(libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_PURE_DATA), flag, data, zero, one));
  }
  // A block with no contents of its own (a group's start gets a name).
  TzxWriter& Block(libspectrum_tape_type type) {
    auto* block = libspectrum_tape_block_alloc(type);
    if (type == LIBSPECTRUM_TAPE_BLOCK_GROUP_START) {
      libspectrum_tape_block_set_text(block, spectrum48::LibspectrumText("group"));
    }
    return Append(block);
  }
  Bytes Write() {
    libspectrum_byte* out = nullptr;
    size_t length = 0;
    libspectrum_tape_write(&out, &length, tape_, LIBSPECTRUM_ID_TAPE_TZX);
    Bytes tzx(out, out + length);
    libspectrum_free(out);
    return tzx;
  }

 private:
  static void SetData(libspectrum_tape_block* block, std::uint8_t flag, const Bytes& data) {
    const Bytes tap = TapBlock(flag, data);  // length, flag, data, checksum
    libspectrum_tape_block_set_data_length(block, tap.size() - 2);
    libspectrum_tape_block_set_data(block, spectrum48::LibspectrumCopy(std::span(tap).subspan(2)));
  }
  // The data part of a turbo or pure data block, 100 ms of pause after it.
  static libspectrum_tape_block* SetBits(libspectrum_tape_block* block, std::uint8_t flag, const Bytes& data,
                                         libspectrum_dword zero, libspectrum_dword one) {
    libspectrum_tape_block_set_bit0_length(block, zero);
    libspectrum_tape_block_set_bit1_length(block, one);
    libspectrum_tape_block_set_bits_in_last_byte(block, 8);
    libspectrum_tape_block_set_pause(block, 100);
    SetData(block, flag, data);
    return block;
  }
  TzxWriter& Append(libspectrum_tape_block* block) {
    libspectrum_tape_append_block(tape_, block);
    return *this;
  }
  libspectrum_tape* tape_;
};

// A 17-byte header's data (its flag 0 goes with the block).
inline Bytes Header(std::uint8_t type, const std::string& name, std::uint16_t length, std::uint16_t param1,
                    std::uint16_t param2) {
  Bytes header{type};
  for (std::size_t i = 0; i < 10; ++i) header.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ');
  for (const std::uint16_t word : {length, param1, param2}) {
    header.push_back(static_cast<std::uint8_t>(word & 0xFF));
    header.push_back(static_cast<std::uint8_t>(word >> 8));
  }
  return header;
}

// A number in a BASIC line: its digits, then 0x0E and the five-byte integer.
inline Bytes BasicNumber(std::uint16_t value) {
  Bytes bytes;
  for (const char digit : std::to_string(value)) bytes.push_back(static_cast<std::uint8_t>(digit));
  for (const int byte : {0x0E, 0, 0, value & 0xFF, value >> 8, 0}) bytes.push_back(static_cast<std::uint8_t>(byte));
  return bytes;
}

// Line 10 of a program from its tokenised body (ENTER added).
inline Bytes BasicLine(const Bytes& body) {
  const std::size_t length = body.size() + 1;
  Bytes line{0x00, 0x0A, static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)};
  for (const std::uint8_t byte : body) line.push_back(byte);
  line.push_back(0x0D);
  return line;
}

// 10 LOAD "" CODE : RANDOMIZE USR 32768
inline Bytes LoadAndRunLine() {
  Bytes body{0xEF, '"', '"', 0xAF, ':', 0xF9, 0xC0};
  const Bytes number = BasicNumber(kLoaderAddress);
  body.insert(body.end(), number.begin(), number.end());
  return BasicLine(body);
}

// The program's header and data blocks, autostarting at line 10.
inline TzxWriter& AddProgram(TzxWriter& tape, const Bytes& program) {
  const auto length = static_cast<std::uint16_t>(program.size());
  return tape.Rom(0x00, Header(0, "test", length, 10, length)).Rom(0xFF, program);
}

inline TzxWriter& AddCode(TzxWriter& tape, const Bytes& code, std::uint16_t address = kLoaderAddress) {
  return tape.Rom(0x00, Header(3, "code", static_cast<std::uint16_t>(code.size()), address, 32768)).Rom(0xFF, code);
}

inline void PushLittle(Bytes& bytes, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A CSW recording block (0x18), which libspectrum does not write: its
// length, pause, sample rate, compression (1 RLE, 2 Z-RLE) and stated
// pulses, then the data.
inline Bytes CswBlock(std::uint16_t pause_ms, std::uint32_t rate, std::uint8_t compression, std::uint32_t pulses,
                      const Bytes& data) {
  Bytes block = {0x18};
  PushLittle(block, static_cast<std::uint32_t>(10 + data.size()), 4);
  PushLittle(block, pause_ms, 2);
  PushLittle(block, rate, 3);
  block.push_back(compression);
  PushLittle(block, pulses, 4);
  block.insert(block.end(), data.begin(), data.end());
  return block;
}

inline Bytes ReadBinary(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The edge loader with its limits in turns of its edge routine, the length
// it reads and that routine (0 for its own).
struct EdgeLoaderSetting {
  std::uint8_t pilot_min, pilot_max, sync_max, bit_split;
  std::uint16_t edge_routine;
};
inline constexpr EdgeLoaderSetting kOwnEdge{25, 50, 20, 40, 0};
inline constexpr EdgeLoaderSetting kRomEdge{15, 40, 12, 26, 0x05E7};

inline Bytes EdgeLoader(const std::filesystem::path& binary, const EdgeLoaderSetting& setting, std::uint16_t length) {
  Bytes code = ReadBinary(binary);
  if (code.size() < 11) return code;
  code[3] = setting.pilot_min, code[4] = setting.pilot_max, code[5] = setting.sync_max, code[6] = setting.bit_split;
  code[7] = static_cast<std::uint8_t>(length & 0xFF), code[8] = static_cast<std::uint8_t>(length >> 8);
  if (setting.edge_routine != 0) {
    code[9] = static_cast<std::uint8_t>(setting.edge_routine & 0xFF);
    code[10] = static_cast<std::uint8_t>(setting.edge_routine >> 8);
  }
  return code;
}

}  // namespace nibblewire::testing
