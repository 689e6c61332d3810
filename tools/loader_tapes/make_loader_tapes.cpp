// SPDX-License-Identifier: GPL-3.0-or-later
// make-loader-tapes: writes the sample tapes whose programs load through
// loaders of their own, at build time, with libspectrum's TZX writer. Each
// starts with a ROM-loaded BASIC program that loads a loader (assembled by
// pasmo from tools/loader_tapes) as CODE at 0x8000 and runs it; the loader
// then reads the rest of the tape at its own timings, in blocks of its own
// format (block_loader.asm), and starts the program that checks itself
// (payload_body.asm). Beside them, the same program on ROM blocks alone,
// which must keep loading block by block. Blocks libspectrum cannot write
// (CSW recordings, call sequences and returns) go in as the file's bytes.
//
//   make-loader-tapes ASSEMBLED_DIR OUT_FILE
//
// The name of OUT_FILE picks one layout of the table below, its extension
// the format (.tzx or .tap). ASSEMBLED_DIR holds what the build assembled:
// loader.tap and direct.tap (the BASIC programs, from zmakebas), NAME.bin
// and NAME.sym for each loader and payload (pasmo's code and its labels).
// The timings of each loader's blocks come from its own labels, so that the
// tape and the loader cannot drift apart.
#include <libspectrum.h>
#include <zlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/libspectrum_memory.h"
#include "machine/tape_deck.h"
#include "tools/nibble_symbols.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
using nibblewire::spectrum48::LibspectrumCopy;
using nibblewire::spectrum48::LibspectrumText;

constexpr std::uint8_t kOwnFlag = 0x5A;  // block_loader.asm's FLAG

// The ROM loader's timings, in T-states, and the pilot lengths SA-BYTES
// gives headers and data.
constexpr libspectrum_dword kRomPilot = 2168, kRomSync1 = 667, kRomSync2 = 735, kRomZero = 855, kRomOne = 1710;
constexpr std::size_t kRomHeaderPilotPulses = 8063, kRomDataPilotPulses = 3223;

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pulse lengths a loader reads, from its labels.
struct Timings {
  libspectrum_dword pilot, sync1, sync2, zero, one;
  std::size_t pilot_pulses;
};

Timings LoaderTimings(const fs::path& symbols) {
  auto label = [&](const char* name) { return nibblewire::NibbleSymbol(symbols, name); };
  return {label("PILOT_PULSE"), label("SYNC1_PULSE"), label("SYNC2_PULSE"),
          label("ZERO_PULSE"),  label("ONE_PULSE"),   label("PILOT_PULSES")};
}

// XOR of every byte: what the ROM's blocks and the loaders' own end with.
std::uint8_t Parity(const Bytes& bytes) {
  std::uint8_t parity = 0;
  for (std::uint8_t byte : bytes) parity ^= byte;
  return parity;
}

void PushLittle(Bytes& bytes, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void PushWord(Bytes& bytes, std::uint16_t word) { PushLittle(bytes, word, 2); }

// A ROM header block for CODE: flag 0, type 3, the name padded to ten, the
// length, the address, 32768, the checksum.
Bytes CodeHeader(const std::string& name, std::uint16_t address, std::size_t length) {
  Bytes block = {0x00, 0x03};
  for (std::size_t i = 0; i < 10; ++i) block.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ');
  PushWord(block, static_cast<std::uint16_t>(length));
  PushWord(block, address);
  PushWord(block, 32768);
  block.push_back(Parity(block));
  return block;
}

// A ROM data block: flag 0xFF, the bytes, the checksum.
Bytes RomData(const Bytes& data) {
  Bytes block = {0xFF};
  block.insert(block.end(), data.begin(), data.end());
  block.push_back(Parity(block));
  return block;
}

// A block of the loaders' own format (block_loader.asm): flag, address,
// length, entry (0 when another block follows), the data, the checksum.
Bytes OwnBlock(std::uint16_t address, const Bytes& data, std::uint16_t entry) {
  Bytes block = {kOwnFlag};
  PushWord(block, address);
  PushWord(block, static_cast<std::uint16_t>(data.size()));
  PushWord(block, entry);
  block.insert(block.end(), data.begin(), data.end());
  block.push_back(Parity(block));
  return block;
}

// A payload's code with its check word (its last two bytes) filled in: the
// 16-bit sum of every byte before it.
Bytes Payload(const fs::path& binary) {
  Bytes code = ReadFile(binary);
  if (code.size() < 2) throw std::runtime_error(binary.string() + " holds no check word");
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i + 2 < code.size(); ++i) sum = static_cast<std::uint16_t>(sum + code[i]);
  code[code.size() - 2] = static_cast<std::uint8_t>(sum & 0xFF);
  code[code.size() - 1] = static_cast<std::uint8_t>(sum >> 8);
  return code;
}

// The loading screen: diagonal stripes four pixels wide in the bitmap, under
// attribute rows that step through the eight paper colours, ink the
// complement, BRIGHT in the lower half.
Bytes LoadingScreen() {
  Bytes screen(6912);
  for (int y = 0; y < 192; ++y) {
    for (int column = 0; column < 32; ++column) {
      std::uint8_t byte = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const int x = column * 8 + bit;
        if (((x + y) / 4) % 2 == 0) byte = static_cast<std::uint8_t>(byte | (0x80 >> bit));
      }
      // The bitmap's thirds, then character rows, then pixel lines.
      const int address = (y / 64) * 2048 + (y % 8) * 256 + ((y / 8) % 8) * 32 + column;
      screen[static_cast<std::size_t>(address)] = byte;
    }
  }
  for (int row = 0; row < 24; ++row) {
    const int paper = row % 8;
    const int bright = row >= 12 ? 0x40 : 0;
    for (int column = 0; column < 32; ++column) {
      screen[static_cast<std::size_t>(6144 + row * 32 + column)] =
          static_cast<std::uint8_t>(bright | paper << 3 | (7 - paper));
    }
  }
  return screen;
}

// Bytes a generator of our own gives (a 32-bit linear congruential one), to
// fill the benchmark's long blocks with both bit values alike.
Bytes Filler(std::size_t length, std::uint32_t seed) {
  Bytes bytes(length);
  for (std::uint8_t& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  return bytes;
}

// The pulses of a turbo block as it plays at the loader's timings: the
// pilot tone, the two sync pulses, then two pulses a bit, high bit first.
std::vector<libspectrum_dword> TurboPulses(const Bytes& block, const Timings& t) {
  std::vector<libspectrum_dword> pulses(t.pilot_pulses, t.pilot);
  pulses.push_back(t.sync1);
  pulses.push_back(t.sync2);
  for (const std::uint8_t byte : block) {
    for (int bit = 7; bit >= 0; --bit) pulses.insert(pulses.end(), 2, (byte >> bit & 1) != 0 ? t.one : t.zero);
  }
  return pulses;
}

enum class CswCompression : std::uint8_t { Rle = 1, ZRle = 2 };

// A CSW recording block (0x18) of the pulses sampled at rate Hz, each
// pulse's end at the sample nearest to it so that no error adds up: the
// RLE bytes (a pulse's length in samples, or 0 and then 32 bits of it),
// through zlib for Z-RLE.
Bytes CswBlock(const std::vector<libspectrum_dword>& pulses, std::uint32_t rate, CswCompression compression,
               std::uint16_t pause_ms) {
  constexpr std::uint64_t kTStatesPerSecond = 3'500'000;
  Bytes rle;
  std::uint64_t tstates = 0, samples_before = 0;
  for (const libspectrum_dword pulse : pulses) {
    tstates += pulse;
    const std::uint64_t end = (tstates * rate + kTStatesPerSecond / 2) / kTStatesPerSecond;
    const std::uint64_t samples = end - samples_before;
    samples_before = end;
    if (samples > 0 && samples < 256) {
      rle.push_back(static_cast<std::uint8_t>(samples));
    } else {
      rle.push_back(0);
      PushLittle(rle, static_cast<std::uint32_t>(samples), 4);
    }
  }
  Bytes data = rle;
  if (compression == CswCompression::ZRle) {
    uLongf size = compressBound(static_cast<uLong>(rle.size()));
    data.resize(size);
    if (compress2(data.data(), &size, rle.data(), static_cast<uLong>(rle.size()), Z_BEST_COMPRESSION) != Z_OK) {
      throw std::runtime_error("zlib cannot pack the CSW recording");
    }
    data.resize(size);
  }
  Bytes block = {0x18};
  PushLittle(block, static_cast<std::uint32_t>(10 + data.size()), 4);  // the rest of the block
  PushLittle(block, pause_ms, 2);
  PushLittle(block, rate, 3);
  block.push_back(static_cast<std::uint8_t>(compression));
  PushLittle(block, static_cast<std::uint32_t>(pulses.size()), 4);
  block.insert(block.end(), data.begin(), data.end());
  return block;
}

// A call sequence (0x26): each call a block offset from this block.
Bytes CallSequence(const std::vector<std::int16_t>& offsets) {
  Bytes block = {0x26};
  PushWord(block, static_cast<std::uint16_t>(offsets.size()));
  for (const std::int16_t offset : offsets) PushWord(block, static_cast<std::uint16_t>(offset));
  return block;
}
const Bytes kReturn = {0x27};  // the end of a called sequence
Bytes Jump(std::int16_t offset) {
  Bytes block = {0x23};
  PushWord(block, static_cast<std::uint16_t>(offset));
  return block;
}

// One tape being written.
class Tape {
 public:
  Tape() : tape_(libspectrum_tape_alloc()) {}
  ~Tape() { libspectrum_tape_free(tape_); }
  Tape(const Tape&) = delete;
  Tape& operator=(const Tape&) = delete;

  // A standard-speed block (0x10); pause_ms of silence after it.
  void Rom(const Bytes& block, libspectrum_dword pause_ms) {
    libspectrum_tape_block* b = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_ROM);
    SetData(b, block);
    libspectrum_tape_block_set_pause(b, pause_ms);
    Append(b);
  }
  // Every block of a TAP file (the BASIC programs zmakebas makes) as
  // standard-speed blocks.
  void RomBlocksOf(const fs::path& tap) {
    for (const nibblewire::spectrum48::TapeBlock& block : nibblewire::spectrum48::ParseTap(ReadFile(tap))) {
      Rom(block, 1000);
    }
  }
  // A turbo block (0x11).
  void Turbo(const Bytes& block, const Timings& t, libspectrum_dword pause_ms) {
    libspectrum_tape_block* b = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_TURBO);
    libspectrum_tape_block_set_pilot_length(b, t.pilot);
    libspectrum_tape_block_set_pilot_pulses(b, t.pilot_pulses);
    libspectrum_tape_block_set_sync1_length(b, t.sync1);
    libspectrum_tape_block_set_sync2_length(b, t.sync2);
    libspectrum_tape_block_set_bit0_length(b, t.zero);
    libspectrum_tape_block_set_bit1_length(b, t.one);
    libspectrum_tape_block_set_bits_in_last_byte(b, 8);
    libspectrum_tape_block_set_pause(b, pause_ms);
    SetData(b, block);
    Append(b);
  }
  // A turbo block at exactly the ROM's timings: it needs no loader of its own.
  void RomTimedTurbo(const Bytes& block, libspectrum_dword pause_ms) {
    const std::size_t pulses = block.at(0) == 0x00 ? kRomHeaderPilotPulses : kRomDataPilotPulses;
    Turbo(block, {kRomPilot, kRomSync1, kRomSync2, kRomZero, kRomOne, pulses}, pause_ms);
  }
  // A pure tone (0x12): count pulses of one length.
  void Tone(libspectrum_dword pulse, std::size_t count) {
    libspectrum_tape_block* b = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_PURE_TONE);
    libspectrum_tape_block_set_pulse_length(b, pulse);
    libspectrum_tape_block_set_count(b, count);
    Append(b);
  }
  // A pulse sequence (0x13).
  void Pulses(const std::vector<libspectrum_dword>& lengths) {
    libspectrum_tape_block* b = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_PULSES);
    libspectrum_tape_block_set_count(b, lengths.size());
    libspectrum_tape_block_set_pulse_lengths(b, LibspectrumCopy(lengths));
    Append(b);
  }
  // Pure data (0x14): the bits with no pilot or sync.
  void PureData(const Bytes& data, libspectrum_dword zero, libspectrum_dword one, libspectrum_dword pause_ms) {
    libspectrum_tape_block* b = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_PURE_DATA);
    libspectrum_tape_block_set_bit0_length(b, zero);
    libspectrum_tape_block_set_bit1_length(b, one);
    libspectrum_tape_block_set_bits_in_last_byte(b, 8);
    libspectrum_tape_block_set_pause(b, pause_ms);
    SetData(b, data);
    Append(b);
  }
  // A direct recording (0x15): one sample a bit, sample_tstates each.
  void DirectRecording(const Bytes& samples, libspectrum_dword sample_tstates, libspectrum_dword pause_ms) {
    libspectrum_tape_block* b = libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_RAW_DATA);
    libspectrum_tape_block_set_bit_length(b, sample_tstates);
    libspectrum_tape_block_set_bits_in_last_byte(b, 8);
    libspectrum_tape_block_set_pause(b, pause_ms);
    SetData(b, samples);
    Append(b);
  }
  // A block of text only: a description (0x30), or a group's start (0x21).
  void Text(libspectrum_tape_type type, const std::string& text) {
    libspectrum_tape_block* b = libspectrum_tape_block_alloc(type);
    libspectrum_tape_block_set_text(b, LibspectrumText(text));
    Append(b);
  }
  void GroupEnd() { Append(libspectrum_tape_block_alloc(LIBSPECTRUM_TAPE_BLOCK_GROUP_END)); }
  // A TZX block as it lies in the file, its ID first.
  void Raw(const Bytes& block) {
    Flush();
    written_.insert(written_.end(), block.begin(), block.end());
  }

  void Write(const fs::path& path) {
    Bytes bytes;
    if (path.extension() == ".tap") {
      if (!written_.empty()) throw std::runtime_error("a TAP holds no TZX blocks");
      bytes = Written(LIBSPECTRUM_ID_TAPE_TAP);
    } else {
      Flush();
      bytes = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
      bytes.insert(bytes.end(), written_.begin(), written_.end());
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }

 private:
  static void SetData(libspectrum_tape_block* b, const Bytes& data) {
    libspectrum_tape_block_set_data_length(b, data.size());
    libspectrum_tape_block_set_data(b, LibspectrumCopy(data));
  }
  void Append(libspectrum_tape_block* b) { libspectrum_tape_append_block(tape_, b); }

  // The blocks given to libspectrum, as its writer writes them.
  Bytes Written(libspectrum_id_t format) {
    libspectrum_byte* bytes = nullptr;
    std::size_t length = 0;
    if (libspectrum_tape_write(&bytes, &length, tape_, format) != LIBSPECTRUM_ERROR_NONE) {
      throw std::runtime_error("libspectrum cannot write the tape");
    }
    Bytes written(bytes, bytes + length);
    libspectrum_free(bytes);
    return written;
  }
  // The blocks given to libspectrum so far, after the TZX header, onto written_.
  void Flush() {
    if (!libspectrum_tape_present(tape_)) return;
    const Bytes tzx = Written(LIBSPECTRUM_ID_TAPE_TZX);
    written_.insert(written_.end(), tzx.begin() + 10, tzx.end());
    libspectrum_tape_clear(tape_);
  }

  libspectrum_tape* tape_;
  Bytes written_;  // TZX blocks, in order, for a TZX with blocks of the file's bytes
};

// What the build assembled, by the source's name.
struct Assembled {
  fs::path dir;
  Bytes Code(const std::string& name) const { return ReadFile(dir / (name + ".bin")); }
  fs::path Symbols(const std::string& name) const { return dir / (name + ".sym"); }
  std::uint16_t Label(const std::string& name, const std::string& label) const {
    return nibblewire::NibbleSymbol(Symbols(name), label);
  }
  // A payload as an own block that starts it once loaded.
  Bytes PayloadBlock(const std::string& name) const {
    const std::uint16_t start = Label(name, "start");
    return OwnBlock(start, Payload(dir / (name + ".bin")), start);
  }
};

// The ROM-loaded start of every tape with a loader of its own: the BASIC
// program (CLEAR 32767 : LOAD "" CODE : RANDOMIZE USR 32768), then the
// loader as CODE.
Timings LoaderStart(Tape& tape, const Assembled& in, const std::string& loader) {
  tape.RomBlocksOf(in.dir / "loader.tap");
  const Bytes code = in.Code(loader);
  tape.Rom(CodeHeader(loader, in.Label(loader, "loader"), code.size()), 1000);
  tape.Rom(RomData(code), 1000);
  return LoaderTimings(in.Symbols(loader));
}

// The payload as CODE on ROM blocks (or turbo blocks at the ROM's timings),
// after the BASIC program that loads and starts it (CLEAR 32767 : LOAD ""
// CODE : RANDOMIZE USR 36864).
Bytes PayloadHeader(const Assembled& in) {
  return CodeHeader("payload", in.Label("payload", "start"), Payload(in.dir / "payload.bin").size());
}
Bytes PayloadData(const Assembled& in) { return RomData(Payload(in.dir / "payload.bin")); }

void TurboTape(Tape& tape, const Assembled& in) {
  const Timings timings = LoaderStart(tape, in, "turbo_loader");
  tape.Turbo(in.PayloadBlock("payload"), timings, 1000);
}

// turbo.tzx's payload as a CSW recording at 44,100 Hz.
void CswTape(Tape& tape, const Assembled& in, CswCompression compression) {
  const Timings timings = LoaderStart(tape, in, "turbo_loader");
  tape.Raw(CswBlock(TurboPulses(in.PayloadBlock("payload"), timings), 44100, compression, 1000));
}
void CswRleTape(Tape& tape, const Assembled& in) { CswTape(tape, in, CswCompression::Rle); }
void CswZRleTape(Tape& tape, const Assembled& in) { CswTape(tape, in, CswCompression::ZRle); }

// turbo.tzx's blocks, the loader and the payload reached through a call
// sequence that a jump then passes, so that each plays once.
void CallSequenceTape(Tape& tape, const Assembled& in) {
  tape.RomBlocksOf(in.dir / "loader.tap");  // blocks 0 and 1: the BASIC program
  tape.Raw(CallSequence({2, 5}));           // 2: the sequences at 4 and at 7
  tape.Raw(Jump(6));                        // 3: on to 9
  const Bytes code = in.Code("turbo_loader");
  tape.Rom(CodeHeader("turbo_loader", in.Label("turbo_loader", "loader"), code.size()), 1000);  // 4
  tape.Rom(RomData(code), 1000);                                                                // 5
  tape.Raw(kReturn);                                                                            // 6
  tape.Turbo(in.PayloadBlock("payload"), LoaderTimings(in.Symbols("turbo_loader")), 1000);      // 7
  tape.Raw(kReturn);                                                                            // 8
  tape.Text(LIBSPECTRUM_TAPE_BLOCK_COMMENT, "nibblewire: the end");                             // 9
}

void KeyWaitTape(Tape& tape, const Assembled& in) {
  const Timings timings = LoaderStart(tape, in, "turbo_loader");
  tape.Turbo(in.PayloadBlock("key_payload"), timings, 1000);
}

// The same signal as a turbo block, made of three blocks.
void TonePulsesDataTape(Tape& tape, const Assembled& in) {
  const Timings t = LoaderStart(tape, in, "tone_loader");
  tape.Tone(t.pilot, t.pilot_pulses);
  tape.Pulses({t.sync1, t.sync2});
  tape.PureData(in.PayloadBlock("payload"), t.zero, t.one, 1000);
}

void LoadingScreenTape(Tape& tape, const Assembled& in) {
  const Timings timings = LoaderStart(tape, in, "screen_loader");
  tape.Turbo(OwnBlock(0x4000, LoadingScreen(), 0), timings, 500);
  tape.Turbo(in.PayloadBlock("payload"), timings, 1000);
}

void RomEdgeTape(Tape& tape, const Assembled& in) {
  const Timings timings = LoaderStart(tape, in, "rom_edge_loader");
  tape.Turbo(in.PayloadBlock("payload"), timings, 1000);
}

// ROM timings throughout, with blocks that carry no signal: no simulation.
void RomTimedTzx(Tape& tape, const Assembled& in) {
  tape.Text(LIBSPECTRUM_TAPE_BLOCK_COMMENT, "nibblewire: the self-checking program on ROM-timed blocks");
  tape.RomBlocksOf(in.dir / "direct.tap");
  tape.Text(LIBSPECTRUM_TAPE_BLOCK_GROUP_START, "payload");
  tape.RomTimedTurbo(PayloadHeader(in), 1000);
  tape.RomTimedTurbo(PayloadData(in), 1000);
  tape.GroupEnd();
}

void RomTimedTap(Tape& tape, const Assembled& in) {
  tape.RomBlocksOf(in.dir / "direct.tap");
  tape.Rom(PayloadHeader(in), 1000);
  tape.Rom(PayloadData(in), 1000);
}

// ROM blocks with signals between them that nothing reads with a loop of
// its own (a tone too short for the ROM's pilot, pulses, pure data and a
// direct recording while LOAD "" CODE looks for its header): they need the
// simulation to tell, which leaves them on the ROM's path.
void RomBetweenSignalsTzx(Tape& tape, const Assembled& in) {
  tape.RomBlocksOf(in.dir / "direct.tap");
  tape.Tone(1000, 400);
  tape.Pulses({300, 300, 300});
  tape.PureData(Filler(16, 1), 500, 1000, 0);
  Bytes square(64);
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = i % 2 == 0 ? 0xF0 : 0x0F;
  tape.DirectRecording(square, 79, 1000);
  tape.Rom(PayloadHeader(in), 1000);
  tape.Rom(PayloadData(in), 1000);
}

// The benchmark's tape: six turbo blocks of 8K each into 0xA000 (half
// their bits ones, 29 s each), then the payload: three minutes of data
// through the turbo loader.
void ThreeMinutesTape(Tape& tape, const Assembled& in) {
  const Timings timings = LoaderStart(tape, in, "turbo_loader");
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    tape.Turbo(OwnBlock(0xA000, Filler(8192, seed), 0), timings, 100);
  }
  tape.Turbo(in.PayloadBlock("payload"), timings, 1000);
}

struct Layout {
  const char* name;
  void (*write)(Tape&, const Assembled&);
};
constexpr Layout kLayouts[] = {
    {"turbo.tzx", TurboTape},
    {"csw_rle.tzx", CswRleTape},
    {"csw_zrle.tzx", CswZRleTape},
    {"call_sequence.tzx", CallSequenceTape},
    {"key_wait.tzx", KeyWaitTape},
    {"tone_pulses_data.tzx", TonePulsesDataTape},
    {"loading_screen.tzx", LoadingScreenTape},
    {"rom_edge.tzx", RomEdgeTape},
    {"rom_timed.tzx", RomTimedTzx},
    {"rom_timed.tap", RomTimedTap},
    {"rom_between_signals.tzx", RomBetweenSignalsTzx},
    {"three_minutes.tzx", ThreeMinutesTape},
};

// libspectrum's complaints go to standard error with the program's name.
libspectrum_error Complain(libspectrum_error error, const char* format, va_list arguments) {
  std::fputs("make-loader-tapes: libspectrum: ", stderr);
  std::vfprintf(stderr, format, arguments);
  std::fputc('\n', stderr);
  return error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: make-loader-tapes ASSEMBLED_DIR OUT_FILE\n", stderr);
    return 64;
  }
  const fs::path out = argv[2];
  const std::string name = out.filename().string();
  const auto layout =
      std::find_if(std::begin(kLayouts), std::end(kLayouts), [&](const Layout& l) { return name == l.name; });
  if (layout == std::end(kLayouts)) {
    std::fprintf(stderr, "make-loader-tapes: no tape called %s\n", name.c_str());
    return 64;
  }
  libspectrum_error_function = Complain;
  libspectrum_init();
  try {
    Tape tape;
    layout->write(tape, Assembled{argv[1]});
    tape.Write(out);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make-loader-tapes: %s: %s\n", name.c_str(), error.what());
    return 1;
  }
  return 0;
}
