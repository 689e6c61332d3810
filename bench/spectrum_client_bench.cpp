// SPDX-License-Identifier: GPL-3.0-or-later
// What the Spectrum's client (spectrum/NIBBLE.TAP) costs a byte, counted in
// T-states on the emulated 48K: with a PC inside the interface that answers
// at once (the emulator's scripted peer), so that the figure is the client's
// own, against its target and beside what the handshake's polls and OUTs
// alone take; then with the same PC answering each change of the Spectrum's
// lines only 2 or 3.5 microseconds later, as a real port's read and write
// take; then the same exchanges against a nibblewire-virtual process over a
// cable file. Seconds are Spectrum time at 3.5 MHz. Targets with a PC that
// answers at once: at most 215 T-states a byte received and 255 sent.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "machine/screen_text.h"
#include "machine/spectrum48.h"
#include "machine/typist.h"
#include "tests/support/child_process.h"
#include "tests/support/snapshot_blocks.h"
#include "tools/nibble_symbols.h"
#include "tools/spectrum48/cable_lines.h"
#include "tools/spectrum48/scripted_peer.h"

namespace nibblewire {
namespace {

namespace emulated = spectrum48;
using Bytes = std::vector<std::uint8_t>;

constexpr double kClock = 3.5e6;
constexpr std::size_t kBlock = 6912;
constexpr std::size_t kDelivery = 49219;  // the five blocks of a snapshot, flags and checksums

constexpr int kTargetReceive = 215;
constexpr int kTargetSend = 255;
// What the handshake alone takes a byte when every poll finds what it waits
// for, from the loops' instructions (spectrum/link.asm):
//   receiving  per nibble IN/ADD/OUT/JR twice, the strobe clear then set   = 4 x 36
//   sending    per nibble IN/CP/JR 22, LD/OUT 15, IN/XOR/JR 22, OUT 11     = 2 x 70
constexpr int kHandshakeReceive = 144;
constexpr int kHandshakeSend = 140;
// A real port's read of the status and write of the data, between a change
// of the Spectrum's lines and the PC's answer to it.
constexpr double kPortDelaysMicroseconds[] = {2.0, 3.5};

inline std::uint16_t Symbol(const std::string& name) { return NibbleSymbol(NIBBLE_SYMBOLS, name); }

Bytes Block(std::uint8_t flag, const Bytes& data) {
  Bytes block = {flag};
  block.insert(block.end(), data.begin(), data.end());
  block.push_back(std::accumulate(block.begin(), block.end(), std::uint8_t{0},
                                  [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(a ^ b); }));
  return block;
}

Bytes CodeHeader(std::uint16_t length, std::uint16_t start) {
  return {3, 'b', 'e', 'n', 'c', 'h', ' ', ' ', ' ', ' ', ' ', static_cast<std::uint8_t>(length & 0xFF),
          static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(start & 0xFF),
          static_cast<std::uint8_t>(start >> 8), 0x00, 0x80};
}

Bytes Pattern(std::size_t count, unsigned seed) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + seed * 13 + (i >> 5)) & 0xFF);
  return bytes;
}

// The emulated 48K with the client loaded from its tape through the ROM.
class Machine {
 public:
  explicit Machine(emulated::InterfaceLines& lines)
      : spectrum_(emulated::ReadRom("/usr/share/spectrum-roms/opense.rom")), typist_(spectrum_) {
    spectrum_.JoinInterface(&lines);
    spectrum_.RunUntilWaitingForKey(500);
    spectrum_.InsertTape(emulated::ReadTapFile(NIBBLE_TAP));
    Line("LOAD \"\"");
  }
  // Types the line and waits for its end.
  void Line(const std::string& line) {
    typist_.Type(line);
    typist_.Enter();
    spectrum_.RunUntilWaitingForKey(3000);
  }
  // Types the line and presses ENTER, for Measure() to run.
  void Type(const std::string& line) {
    typist_.Type(line);
    spectrum_.keys().Press(emulated::kEnter);
  }
  // Runs until the PC is at from (and the extra condition holds), then
  // counts the T-states until it is at to.
  std::uint64_t Measure(std::uint16_t from, std::uint16_t to, const std::function<bool()>& also = [] { return true; }) {
    std::uint64_t start = 0;
    bool counting = false;
    for (long step = 0; step < 300'000'000; ++step) {
      if ((spectrum_.Peek(23611) & 0x20) != 0) spectrum_.keys().ReleaseAll();
      const std::uint16_t pc = spectrum_.Register(regPC);
      if (!counting && pc == from && also()) {
        counting = true;
        start = spectrum_.counters().tstates;
        contention_start_ = spectrum_.counters().contention_tstates;
      } else if (counting && pc == to) {
        contention_ = spectrum_.counters().contention_tstates - contention_start_;
        return spectrum_.counters().tstates - start;
      }
      spectrum_.Step();
    }
    char where[80];
    std::snprintf(where, sizeof where, "the client did not reach 0x%04X (at 0x%04X)", to, spectrum_.Register(regPC));
    throw std::runtime_error(std::string(where) + "\n" + emulated::ScreenText(spectrum_));
  }
  emulated::Spectrum48& spectrum() { return spectrum_; }
  // What the ULA's contention would have added between the last Measure()'s
  // marks: the first poll of each byte carries the count's bits on the high
  // address lines, contended when they fall in 0x40-0x7F.
  std::uint64_t contention() const { return contention_; }

 private:
  std::uint64_t contention_start_ = 0;
  std::uint64_t contention_ = 0;
  emulated::Spectrum48 spectrum_;
  emulated::Typist typist_;
};

void Print(const std::string& what, std::uint64_t tstates, std::size_t bytes) {
  const double per_byte = static_cast<double>(tstates) / static_cast<double>(bytes);
  std::printf("%-52s %6.1f T/byte %6.0f bytes/s, 49,219 bytes in %.2f s\n", what.c_str(), per_byte, kClock / per_byte,
              per_byte * kDelivery / kClock);
}
void Print(const std::string& what, std::uint64_t tstates, std::size_t bytes, int target, int handshake) {
  Print(what, tstates, bytes);
  const double per_byte = static_cast<double>(tstates) / static_cast<double>(bytes);
  std::printf("  target %d (ratio %.3f); the handshake alone %d (ratio %.3f)\n", target, per_byte / target, handshake,
              per_byte / handshake);
}

// The scripted PC with each of its answers seen on the lines only a while
// after the change of the Spectrum's lines that brought it, counted in the
// machine's T-states.
class SlowPc final : public emulated::InterfaceLines {
 public:
  SlowPc(emulated::ScriptedPeer& peer, double delay_microseconds)
      : peer_(peer),
        delay_(static_cast<std::uint64_t>(delay_microseconds * kClock / 1e6 + 0.5)),
        shown_(peer.Read()),
        answered_(shown_) {}
  void Clock(const emulated::Spectrum48& spectrum) { spectrum_ = &spectrum; }
  std::uint8_t Read() override {
    Note();
    while (!answers_.empty() && answers_.front().first <= Now()) {
      shown_ = answers_.front().second;
      answers_.pop_front();
    }
    return shown_;
  }
  void Write(std::uint8_t latched) override {
    peer_.Write(latched);
    Note();
  }

 private:
  std::uint64_t Now() const { return spectrum_ ? spectrum_->counters().tstates : 0; }
  // A new answer of the peer (to the lines, or to a script given it) shows
  // after the delay.
  void Note() {
    if (peer_.Read() == answered_) return;
    answered_ = peer_.Read();
    answers_.emplace_back(Now() + delay_, answered_);
  }
  emulated::ScriptedPeer& peer_;
  const std::uint64_t delay_;
  const emulated::Spectrum48* spectrum_ = nullptr;
  std::deque<std::pair<std::uint64_t, std::uint8_t>> answers_;
  std::uint8_t shown_;     // the lines as the Spectrum reads them
  std::uint8_t answered_;  // the peer's last answer
};

// A 6912-byte block loaded with LOAD "" CODE and saved with SAVE CODE
// through the PC; the T-states of each block's bytes.
struct BlockRuns {
  std::uint64_t received, received_contention, sent, sent_contention;
};
BlockRuns RunBlocks(Machine& machine, emulated::ScriptedPeer& peer) {
  BlockRuns runs{};
  const auto give = [&](const Bytes& bytes) { peer.Give(bytes); };
  // LOAD "" CODE: L, flag, count, header; L, flag, count, data.
  const Bytes header = Block(0x00, CodeHeader(kBlock, 32768));
  peer.TakeLetter(), give({0x00}), peer.Take(2), give(Bytes(header.begin() + 1, header.end()));
  const Bytes block = Block(0xFF, Pattern(kBlock, 1));
  peer.TakeLetter(), give({0xFF}), peer.Take(2), give(Bytes(block.begin() + 1, block.end()));
  machine.Type("RANDOMIZE USR 60000: REM LOAD \"\" CODE");
  emulated::Spectrum48& spectrum = machine.spectrum();
  runs.received = machine.Measure(Symbol("receive_block"), Symbol("lb_received"),
                                  [&] { return spectrum.Register(regDE) == kBlock; });
  runs.received_contention = machine.contention();
  spectrum.RunUntilWaitingForKey(500);

  // OPEN bench (O, count, name), for the client saves into no scratch tape;
  // then SAVE "bench" CODE: S, count, header block; S, count, data block.
  peer.TakeLetter(), peer.Take(2 + 5);
  machine.Line("RANDOMIZE USR 60000: REM OPEN bench");
  peer.TakeLetter(), peer.Take(2 + 19), peer.TakeLetter(), peer.Take(2 + kBlock + 2);
  machine.Type("RANDOMIZE USR 60000: REM SAVE \"bench\" CODE 32768,6912");
  runs.sent = machine.Measure(Symbol("send_block"), Symbol("sb_sent"), [&] { return spectrum.Register(regDE) == kBlock; });
  runs.sent_contention = machine.contention();
  spectrum.RunUntilWaitingForKey(500);
  return runs;
}

void SlowPcRuns() {
  for (const double delay : kPortDelaysMicroseconds) {
    emulated::ScriptedPeer peer;
    SlowPc pc(peer, delay);
    Machine machine(pc);
    pc.Clock(machine.spectrum());
    const BlockRuns runs = RunBlocks(machine, peer);
    char what[80];
    std::snprintf(what, sizeof what, "PC answering after %.1f us: receive a 6912-byte block", delay);
    Print(what, runs.received, kBlock);
    std::snprintf(what, sizeof what, "PC answering after %.1f us: send a 6912-byte block", delay);
    Print(what, runs.sent, kBlock);
  }
}

void ScriptedPeerRuns() {
  emulated::ScriptedPeer peer;
  Machine machine(peer);
  const BlockRuns runs = RunBlocks(machine, peer);
  Print("scripted peer: receive a 6912-byte block", runs.received, kBlock, kTargetReceive, kHandshakeReceive);
  std::printf("  contended I/O would add at least %.2f T/byte\n", static_cast<double>(runs.received_contention) / kBlock);
  Print("scripted peer: send a 6912-byte block", runs.sent, kBlock, kTargetSend, kHandshakeSend);
  std::printf("  contended I/O would add at least %.2f T/byte\n", static_cast<double>(runs.sent_contention) / kBlock);
  emulated::Spectrum48& spectrum = machine.spectrum();
  // A snapshot's five blocks, built by the server's own code: from the first
  // L to the snapshot's program.
  constexpr std::uint16_t kResume = 0x9000;
  testing::ServeSnapshot(peer, testing::SnapshotBlocks(kResume, 7));
  machine.Type("RANDOMIZE USR 60000: REM LOAD \"\"");
  const emulated::Counters before = spectrum.counters();
  const std::uint64_t delivery = machine.Measure(Symbol("load_block"), kResume);
  const emulated::Counters& after = spectrum.counters();
  Print("scripted peer: a snapshot, L to its program", delivery, kDelivery);
  std::printf("  of which run in contended memory (the last %u bytes and the checksum, by the loop at 0x4000): %llu T;"
              " the ULA would add at least %llu T (%.1f%%)\n",
              0x10000u - Symbol("TOP_LOOP"),
              static_cast<unsigned long long>(after.contended_code_tstates - before.contended_code_tstates),
              static_cast<unsigned long long>(after.contention_tstates - before.contention_tstates),
              100.0 * static_cast<double>(after.contention_tstates - before.contention_tstates) /
                  static_cast<double>(delivery));
}

// nibblewire-virtual in a directory of its own, ended by its PID.
class Server {
 public:
  Server() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nibblewire-spectrum-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    std::filesystem::create_directory(dir_ / "root");
    Bytes tap;
    for (const Bytes& block : {Block(0x00, CodeHeader(kBlock, 32768)), Block(0xFF, Pattern(kBlock, 2))}) {
      tap.push_back(static_cast<std::uint8_t>(block.size() & 0xFF));
      tap.push_back(static_cast<std::uint8_t>(block.size() >> 8));
      tap.insert(tap.end(), block.begin(), block.end());
    }
    Write("BLOCK.TAP", tap);
    Bytes sna(27 + 49152, 0);
    sna[23] = 0x00, sna[24] = 0x80;         // SP 0x8000, where the program counter lies
    sna[25] = 1;                             // IM 1, interrupts off
    sna[27 + 0x4000] = 0x00, sna[27 + 0x4001] = 0x90;  // PC 0x9000
    sna[27 + 0x5000] = 0x18, sna[27 + 0x5001] = 0xFE;  // JR $ there
    Write("SHOT.SNA", sna);
    pid_ = nibblewire::testing::SpawnChild({NIBBLEWIRE_VIRTUAL_PROGRAM, cable().string()},
                                           {dir_ / "root", "/dev/null", {}});
    if (!nibblewire::testing::AwaitServerOnCable(cable(), pid_, std::chrono::seconds(5))) {
      throw std::runtime_error("nibblewire-virtual did not claim " + cable().string());
    }
  }
  ~Server() {
    ::kill(pid_, SIGTERM);
    nibblewire::testing::AwaitChild(pid_, std::chrono::seconds(20));
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::filesystem::path cable() const { return dir_ / "cable"; }

 private:
  void Write(const char* name, const Bytes& bytes) {
    std::ofstream(dir_ / "root" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

void RealServerRuns() {
  Server server;
  emulated::CableLines lines(server.cable());
  Machine machine(lines);
  emulated::Spectrum48& spectrum = machine.spectrum();
  machine.Line("RANDOMIZE USR 60000: REM OPEN block");
  machine.Type("RANDOMIZE USR 60000: REM LOAD \"\" CODE");
  const auto wall = std::chrono::steady_clock::now();
  const std::uint64_t received = machine.Measure(Symbol("receive_block"), Symbol("lb_received"),
                                                 [&] { return spectrum.Register(regDE) == kBlock; });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  Print("nibblewire-virtual: receive a 6912-byte block", received, kBlock);
  std::printf("  (%.0f bytes/s of the PC's time: the emulator runs unthrottled)\n", kBlock / seconds);
  spectrum.RunUntilWaitingForKey(3000);
  machine.Line("RANDOMIZE USR 60000: REM OPEN shot.sna");
  machine.Type("RANDOMIZE USR 60000: REM LOAD \"\"");
  const std::uint64_t delivery = machine.Measure(Symbol("load_block"), 0x9000);
  Print("nibblewire-virtual: a snapshot, L to its program", delivery, kDelivery);
}

}  // namespace
}  // namespace nibblewire

int main() {
  try {
    nibblewire::ScriptedPeerRuns();
    nibblewire::SlowPcRuns();
    nibblewire::RealServerRuns();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "spectrum_client_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
