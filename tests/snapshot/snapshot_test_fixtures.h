// SPDX-License-Identifier: GPL-3.0-or-later
// Fixtures for the snapshot tests: a simulated Spectrum that takes the
// five-block exchange as the ROM's loader asks for it, the delivered bytes
// cut back into tape blocks, and writers of SNA and Z80 files built the way
// the formats describe them (independently of the readers under test).
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "console/console.h"
#include "dos/dos_disk.h"
#include "server/command_loop.h"
#include "snapshot/restart_stub.h"
#include "snapshot/snapshot_refusal.h"
#include "spectrum_side/simulated_spectrum.h"
#include "state/server_state.h"
#include "tests/support/temp_root.h"

namespace nibblewire {
// Refusals in test failures by their text.
inline void PrintTo(SnapshotRefusal refusal, std::ostream* out) { *out << RefusalText(refusal); }
}  // namespace nibblewire

namespace nibblewire::testing {

using Bytes = std::vector<std::uint8_t>;

// Bytes after each block's flag that the ROM loader asks for (the checksum
// comes on top), and the whole blocks as they go out, flag and checksum
// included.
inline constexpr std::array<std::uint16_t, 5> kRequestedLengths = {17, 23, 17, 6912, 42240};
inline constexpr std::array<std::size_t, 5> kBlockSizes = {19, 25, 19, 6914, 42242};

// The Spectrum's side of the five-block exchange: for each block it takes the
// flag, sends the length it wants, takes the rest with the checksum, and asks
// for the next block with a letter.
inline void ScriptSnapshotExchange(SimulatedSpectrum& spectrum,
                                   std::array<std::uint16_t, 5> requested = kRequestedLengths,
                                   std::uint8_t letter = 'L') {
  for (std::size_t block = 0; block < 5; ++block) {
    if (block > 0) spectrum.Send({letter});
    spectrum.Receive(1);
    spectrum.Send({static_cast<std::uint8_t>(requested[block] & 0xFF),
                   static_cast<std::uint8_t>(requested[block] >> 8)});
    spectrum.Receive(kBlockSizes[block] - 1);
  }
}

// The stub BuildRestartStub makes of the registers, from address 16384: what
// a reader must deliver for a header that gives them. The stub's own bytes
// are proved in its own test.
inline Bytes StubOf(const SnapshotRegisters& registers) {
  auto buffer = std::make_unique<std::array<std::uint8_t, kTransferBufferSize>>();
  BuildRestartStub(*buffer, registers);
  const auto first = buffer->begin() + kImageFirst;
  return Bytes(first, first + RestartStubLength(registers.Resume));
}

// The delivered bytes cut into the blocks of the exchange, as far as they go.
inline std::vector<Bytes> CutIntoBlocks(const Bytes& delivered) {
  std::vector<Bytes> blocks;
  std::size_t at = 0;
  for (std::size_t size : kBlockSizes) {
    if (delivered.size() - at < size) break;
    blocks.emplace_back(delivered.begin() + static_cast<std::ptrdiff_t>(at),
                        delivered.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  return blocks;
}

// A TAP file of the blocks: each behind its 16-bit length.
inline Bytes TapFile(const std::vector<Bytes>& blocks) {
  Bytes tap;
  for (const Bytes& block : blocks) {
    tap.push_back(static_cast<std::uint8_t>(block.size() & 0xFF));
    tap.push_back(static_cast<std::uint8_t>(block.size() >> 8));
    tap.insert(tap.end(), block.begin(), block.end());
  }
  return tap;
}

// The 48K from 0x4000 that blocks 4 and 5 carried, stub included.
inline Bytes DeliveredImage(const std::vector<Bytes>& blocks) {
  Bytes image(blocks.at(3).begin() + 1, blocks.at(3).end() - 1);
  image.insert(image.end(), blocks.at(4).begin() + 1, blocks.at(4).end() - 1);
  return image;
}

// What one delivery did on the link.
struct Delivery {
  Bytes sent;              // by the server, in order
  std::size_t received;    // by the server
  std::vector<Bytes> blocks;
  bool Full() const { return sent.size() == 49219 && received == 14; }
  bool LoaderOnly() const { return sent.size() == 44 && received == 5 && sent.back() == 76; }
};

// A Port that passes through to the simulated Spectrum of the moment, so that
// one ServerState can serve several loads, each with a fresh script.
class ForwardingPort final : public Port {
 public:
  void WriteData(std::uint8_t value) override { target->WriteData(value); }
  std::uint8_t ReadStatus() override { return target->ReadStatus(); }
  Port* target = nullptr;
};

// A server state on a throw-away drive C as StartUp leaves it, then with one
// file made current, and a simulated Spectrum that asks for all five blocks
// on each load.
class SnapshotBench {
 public:
  SnapshotBench() : disk_(root_.path()), state_(port_, disk_) {
    Console off_terminal(stdout, false);
    StartUp(state_, off_terminal);
  }

  // Writes the file and makes it the CurrentTape, as O would.
  void UseFile(const std::string& name, const Bytes& bytes) {
    root_.WriteFile(name, bytes);
    if (state_.CurrentTape.file.IsOpen()) state_.CurrentTape.file.Close();
    state_.CurrentTape.name = name;
    OpenCurrentTapeFile(state_);
  }

  template <typename Reader>
  Delivery Load(Reader reader) {
    SimulatedSpectrum spectrum;
    ScriptSnapshotExchange(spectrum);
    port_.target = &spectrum;
    reader(state_);
    port_.target = nullptr;
    Delivery delivery;
    delivery.sent = spectrum.TakeReceived();
    delivery.received = spectrum.script().bytes_sent();
    delivery.blocks = CutIntoBlocks(delivery.sent);
    return delivery;
  }

  ServerState& state() { return state_; }
  const TempRoot& root() const { return root_; }

 private:
  TempRoot root_;
  DosDisk disk_;
  ForwardingPort port_;
  ServerState state_;
};

// The parts one after another.
inline Bytes Concatenated(std::initializer_list<std::span<const std::uint8_t>> parts) {
  std::size_t size = 0;
  for (std::span<const std::uint8_t> part : parts) size += part.size();
  Bytes joined(size);
  auto at = joined.begin();
  for (std::span<const std::uint8_t> part : parts) at = std::copy(part.begin(), part.end(), at);
  return joined;
}

// A 48K SNA file: the 27 header bytes, then the RAM from 0x4000.
inline Bytes SnaFile(std::span<const std::uint8_t> header, std::span<const std::uint8_t> ram) {
  return Concatenated({header, ram});
}

// The compression the format describes: ED ED nn bb for a run of 5 to 255
// equal bytes, or of 2 or more ED bytes; a byte right after a lone ED is
// never the start of a run.
inline Bytes Z80Compress(std::span<const std::uint8_t> data) {
  Bytes out;
  std::size_t i = 0;
  while (i < data.size()) {
    const std::uint8_t value = data[i];
    std::size_t run = 1;
    while (i + run < data.size() && data[i + run] == value && run < 255) ++run;
    if (run >= 5 || (value == 0xED && run >= 2)) {
      out.insert(out.end(), {0xED, 0xED, static_cast<std::uint8_t>(run), value});
      i += run;
      continue;
    }
    out.push_back(value);
    ++i;
    if (value == 0xED && i < data.size()) out.push_back(data[i++]);
  }
  return out;
}

// A version 1 file: the 30-byte header (bit 5 of byte 12 is set here when
// compressed), then the RAM, compressed and ended by 00 ED ED 00, or as it is.
inline Bytes Z80Version1File(std::array<std::uint8_t, 30> header, std::span<const std::uint8_t> ram,
                             bool compressed) {
  header[12] = static_cast<std::uint8_t>(compressed ? header[12] | 0x20 : header[12] & ~0x20);
  if (!compressed) return Concatenated({header, ram});
  const std::array<std::uint8_t, 4> end_marker = {0x00, 0xED, 0xED, 0x00};
  return Concatenated({header, Z80Compress(ram), end_marker});
}

// One page block of a version 2 or 3 file: its length field, page number and
// data exactly as stored.
struct PageBlock {
  std::uint16_t length;
  std::uint8_t page;
  Bytes data;
};

inline PageBlock CompressedPage(std::uint8_t page, std::span<const std::uint8_t> bytes) {
  Bytes data = Z80Compress(bytes);
  return {static_cast<std::uint16_t>(data.size()), page, std::move(data)};
}
inline PageBlock StoredPage(std::uint8_t page, std::span<const std::uint8_t> bytes) {
  return {0xFFFF, page, Bytes(bytes.begin(), bytes.end())};
}

// A version 2 or 3 file: the 30-byte header (PC at 6-7 set to 0), the
// additional header behind its length, then the blocks.
inline Bytes Z80PagedFile(std::array<std::uint8_t, 30> header, const Bytes& additional,
                          const std::vector<PageBlock>& blocks) {
  header[6] = header[7] = 0;
  const std::array<std::uint8_t, 2> length = {static_cast<std::uint8_t>(additional.size() & 0xFF),
                                              static_cast<std::uint8_t>(additional.size() >> 8)};
  Bytes file = Concatenated({header, length, additional});
  for (const PageBlock& block : blocks) {
    const std::array<std::uint8_t, 3> block_header = {static_cast<std::uint8_t>(block.length & 0xFF),
                                                      static_cast<std::uint8_t>(block.length >> 8), block.page};
    file = Concatenated({file, block_header, block.data});
  }
  return file;
}

// A 23-byte version 2 additional header: PC, hardware mode, the rest 0.
inline Bytes Version2Additional(std::uint16_t pc, std::uint8_t hardware_mode) {
  Bytes additional(23, 0);
  additional[0] = static_cast<std::uint8_t>(pc & 0xFF);
  additional[1] = static_cast<std::uint8_t>(pc >> 8);
  additional[2] = hardware_mode;
  return additional;
}

// Runs a shell command and returns what it wrote to standard output, with
// its exit status.
struct CommandResult {
  std::string output;
  int status = -1;
};
inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
  result.status = ::pclose(pipe);
  return result;
}

}  // namespace nibblewire::testing
