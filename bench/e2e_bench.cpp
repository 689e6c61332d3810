// SPDX-License-Identifier: GPL-3.0-or-later
// Whole processes on a virtual cable: bytes per second of a 48K snapshot
// delivery, of a 6,912-byte block load and of a 1-byte one from a
// nibblewire-virtual process to the client in this one, beside a bare pair that moves the same bytes
// over a cable file of its own with the same handshake and no server logic
// (a forked process that replays the delivery with SendByte/ReceiveByte);
// then runs of 1-byte loads and saves, whose requests cost the handshake
// and the server's fixed cost of a request alone; and the second L of a tape
// with its own loader, which delivers what the first L's run found.
// Each iteration times one exchange of each (or one run) with fresh
// processes, one PC side alive at a time, so that where the scheduler puts
// them evens out over the run; "share" is the server's rate as a part of the
// bare pair's (target: at least 0.8). The served folder is in TMPDIR, so that
// TMPDIR=/dev/shm shows a save's cost without the disk's flush.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/nibble_link.h"
#include "link/request_framing.h"
#include "port/virtual_cable.h"
#include "tests/support/child_process.h"
#include "tools/spectrum_client.h"
#include "tools/tap_file.h"

namespace nibblewire {
namespace {

using Bytes = std::vector<std::uint8_t>;
using client::SpectrumClient;
using client::TapBlock;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kTimeout(20000);
constexpr std::size_t kBlockData = 6912;

Bytes Pattern(std::size_t count, std::uint32_t seed) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<std::uint8_t>(seed >> 16);
  }
  return bytes;
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A directory of its own with the served files: a 48K SNA whose RAM is a
// pattern (SP 0xFF00, the program counter on the stack) and a tape of one
// data block of 6912 bytes.
class Workspace {
 public:
  Workspace() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nibblewire-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    std::filesystem::create_directory(root());
    Bytes sna = Pattern(27 + 49152, 1);
    sna[23] = 0x00;  // SP 0xFF00
    sna[24] = 0xFF;
    WriteFile(root() / "SHOT.SNA", sna);
    Bytes block = {0xFF};
    const Bytes data = Pattern(kBlockData, 2);
    block.insert(block.end(), data.begin(), data.end());
    block.push_back(client::XorOf(block));
    Bytes tap;
    client::AppendTapBlock(tap, block);
    WriteFile(root() / "BLOCK.TAP", tap);
    Bytes tiny_tap;
    const Bytes tiny_block = {0xFF, 0x5A, 0xFF ^ 0x5A};  // one data byte
    client::AppendTapBlock(tiny_tap, tiny_block);
    WriteFile(root() / "TINY.TAP", tiny_tap);
#ifdef NIBBLEWIRE_LOADER_TAPES_DIR
    std::filesystem::copy_file(std::filesystem::path(NIBBLEWIRE_LOADER_TAPES_DIR) / "turbo.tzx", root() / "TURBO.TZX");
#endif
  }
  ~Workspace() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::filesystem::path root() const { return dir_ / "root"; }
  std::filesystem::path cable(const char* name) const { return dir_ / name; }

 private:
  std::filesystem::path dir_;
};

// A child process, ended by X through its cable and then awaited; killed
// when it has not ended within a few seconds (a run that failed half-way).
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() { testing::AwaitChild(pid_, std::chrono::seconds(5)); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

 private:
  pid_t pid_;
};

pid_t StartServer(const Workspace& workspace, const std::filesystem::path& cable) {
  return testing::SpawnChild({NIBBLEWIRE_VIRTUAL_PROGRAM, cable.string()}, {workspace.root(), "/dev/null", {}});
}

// The bare pair's PC side: on each request letter it replays the blocks as
// the server sends them, flag, the Spectrum's count, the rest, with the
// letter between blocks; X ends it.
pid_t StartBarePair(const std::filesystem::path& cable, const std::vector<TapBlock>& blocks) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  VirtualCablePort port(cable, kDefaultLinkPort);
  for (;;) {
    const std::uint8_t letter = ReceiveByte(port, ReceiveMode::CommandMode);
    if (letter == 'X') break;
    if (letter == 'S') {  // the count, then the flag, the data and the checksum
      const std::int32_t count = ReceiveCount(port);
      for (std::int32_t i = 0; i < count + 2; ++i) ReceiveByte(port, ReceiveMode::DataMode);
      continue;
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (i > 0) ReceiveByte(port, ReceiveMode::DataMode);
      SendByte(port, blocks[i][0]);
      ReceiveCount(port);
      for (std::size_t j = 1; j < blocks[i].size(); ++j) SendByte(port, blocks[i][j]);
    }
  }
  ::_exit(0);
}

std::size_t SentBytes(const std::vector<TapBlock>& blocks) {
  std::size_t count = 0;
  for (const TapBlock& block : blocks) count += block.size();
  return count;
}

using Exchange = std::function<std::vector<TapBlock>(SpectrumClient&)>;

// One timed exchange with a fresh PC side on its own cable: the server
// (after open of the current file) or the bare pair. Only one PC side is
// alive at a time, since each one spins while it waits for a letter.
Clock::duration TimeOnce(const Workspace& workspace, const char* current_file, const Exchange& exchange,
                         const std::vector<TapBlock>* bare_script, std::vector<TapBlock>* received, int repeats = 1) {
  const std::filesystem::path cable = workspace.cable(bare_script ? "bare-cable" : "server-cable");
  std::filesystem::remove(cable);
  const pid_t pid = bare_script ? StartBarePair(cable, *bare_script) : StartServer(workspace, cable);
  Child child(pid);
  // The client attaches only to a cable that its PC side has made and claimed.
  if (!testing::AwaitServerOnCable(cable, pid, kTimeout))
    throw std::runtime_error("no PC side claimed " + cable.string());
  SpectrumClient spectrum(cable, kTimeout);
  if (!bare_script) spectrum.Open(current_file);
  exchange(spectrum);  // warms both sides up
  const auto start = Clock::now();
  std::vector<TapBlock> blocks = exchange(spectrum);
  for (int i = 1; i < repeats; ++i) exchange(spectrum);
  const Clock::duration time = Clock::now() - start;
  spectrum.Quit();
  if (received) *received = std::move(blocks);
  return time;
}

// Each iteration times the exchange (repeats of it in a row) against the
// server, then against the bare pair replaying the bytes the server sent.
void Measure(benchmark::State& state, const char* current_file, const Exchange& exchange, int repeats = 1) {
  Workspace workspace;
  std::vector<TapBlock> blocks;
  TimeOnce(workspace, current_file, exchange, nullptr, &blocks);
  std::vector<TapBlock> replayed;
  TimeOnce(workspace, current_file, exchange, &blocks, &replayed);
  if (replayed != blocks) state.SkipWithError("the bare pair moved other bytes");

  Clock::duration server_time{}, bare_time{};
  std::vector<double> ratios;  // server / bare pair, an iteration each
  for (auto _ : state) {
    const Clock::duration server = TimeOnce(workspace, current_file, exchange, nullptr, nullptr, repeats);
    const Clock::duration bare = TimeOnce(workspace, current_file, exchange, &blocks, nullptr, repeats);
    server_time += server;
    bare_time += bare;
    ratios.push_back(std::chrono::duration<double>(server) / std::chrono::duration<double>(bare));
  }
  // The median, which a wait that the scheduler stretched in one run leaves alone.
  std::sort(ratios.begin(), ratios.end());
  state.counters["server_vs_bare"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  const double bytes =
      static_cast<double>(SentBytes(blocks)) * static_cast<double>(state.iterations()) * static_cast<double>(repeats);
  const double server_rate = bytes / std::chrono::duration<double>(server_time).count();
  const double bare_rate = bytes / std::chrono::duration<double>(bare_time).count();
  if (blocks.empty()) return;  // saves: the Spectrum sent, the server sent nothing
  state.counters["bytes"] = static_cast<double>(SentBytes(blocks));
  state.counters["server_bytes_per_s"] = server_rate;
  state.counters["bare_bytes_per_s"] = bare_rate;
  state.counters["share"] = server_rate / bare_rate;
}

// The five blocks of a 48K snapshot: 49,219 bytes from the server.
void BM_SnapshotDelivery(benchmark::State& state) {
  Measure(state, "SHOT.SNA", [](SpectrumClient& client) { return client.LoadSnapshot().blocks; });
}
BENCHMARK(BM_SnapshotDelivery)->Unit(benchmark::kMillisecond)->Iterations(30);

// One L of a 6912-byte data block: the flag, the data and the checksum.
void BM_BlockLoad(benchmark::State& state) {
  Measure(state, "BLOCK", [](SpectrumClient& client) {
    return std::vector<TapBlock>{client.LoadBlock([](std::uint8_t) { return std::uint16_t{kBlockData}; })};
  });
}
BENCHMARK(BM_BlockLoad)->Unit(benchmark::kMillisecond)->Iterations(60);

// One L of a block of one data byte: the request's fixed cost against the
// bare handshake of the same bytes (server_vs_bare; the target is at most 1.2).
void BM_OneByteBlockLoad(benchmark::State& state) {
  Measure(state, "TINY", [](SpectrumClient& client) {
    return std::vector<TapBlock>{client.LoadBlock([](std::uint8_t) { return std::uint16_t{1}; })};
  });
}
BENCHMARK(BM_OneByteBlockLoad)->Unit(benchmark::kMillisecond)->Iterations(200);

// Runs of 100 requests in a row on one pair of processes, which the
// scheduler's moods in one short exchange leave alone: L of the 1-byte block,
// and S of a block of one data byte into an image, each request with the
// server's whole turn (a save's flush to the disk among it) before the next
// letter is taken.
constexpr int kRunLength = 100;

void BM_OneByteBlockLoadRun(benchmark::State& state) {
  Measure(
      state, "TINY",
      [](SpectrumClient& client) {
        return std::vector<TapBlock>{client.LoadBlock([](std::uint8_t) { return std::uint16_t{1}; })};
      },
      kRunLength);
}
BENCHMARK(BM_OneByteBlockLoadRun)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_OneByteBlockSaveRun(benchmark::State& state) {
  Measure(
      state, "SAVED",
      [](SpectrumClient& client) {
        const Bytes block = {0xFF, 0x5A, 0xFF ^ 0x5A};
        client.SaveBlock(block);
        return std::vector<TapBlock>{};
      },
      kRunLength);
}
BENCHMARK(BM_OneByteBlockSaveRun)->Unit(benchmark::kMillisecond)->Iterations(30);

#ifdef NIBBLEWIRE_LOADER_TAPES_DIR
// The second L of a tape with its own loader (turbo.tzx) on one server: the
// first, untimed, runs the tape on the emulated 48K and keeps what it found;
// the timed one only delivers the kept state, so it costs what a snapshot
// delivery from a file costs (server_vs_bare beside BM_SnapshotDelivery's).
void BM_OwnLoaderTapeSecondLoad(benchmark::State& state) {
  Measure(state, "TURBO.TZX", [](SpectrumClient& client) { return client.LoadSnapshot().blocks; });
}
BENCHMARK(BM_OwnLoaderTapeSecondLoad)->Unit(benchmark::kMillisecond)->Iterations(10);
#endif

}  // namespace
}  // namespace nibblewire

BENCHMARK_MAIN();
