// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of loading one screen-sized block (N = 6914) from a tape image:
// LoadTapeBlock as built (one bulk read of whole records, the tail singly)
// against the same bytes read one at a time, and against the link alone with
// no file at all, measured side by side; the file's share of each is
// printed as a ratio at the end; then blocks of 1 and 65,533 data bytes
// against the link alone, loaded and saved. The counter reads_per_load is the read system
// calls of one load, from /proc/self/io.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/served_directory.h"
#include "link/nibble_link.h"
#include "link/request_framing.h"
#include "spectrum_side/simulated_spectrum.h"
#include "state/server_state.h"
#include "tape/tape_loading.h"
#include "tape/tape_saving.h"

namespace nibblewire {
namespace {

constexpr std::uint16_t kScreenData = 6912;
constexpr std::int32_t kBlockAt = 133;  // the first data byte then lies at 136, inside record 1

// A tape of a short block, then a block of N = 6914: the load under test.
std::vector<std::uint8_t> ScreenTape() {
  std::vector<std::uint8_t> tape(kBlockAt, 0);
  tape[0] = kBlockAt - 2;  // the short block's length field: N = 131
  tape.push_back(0x02);
  tape.push_back(0x1B);  // N = 6914
  tape.push_back(0xFF);  // flag: data
  for (int i = 0; i < 6913; ++i) tape.push_back(static_cast<std::uint8_t>(i * 7 + i / 256));
  return tape;
}

long ReadSystemCalls() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = 0;
  while (io >> key >> value) {
    if (key == "syscr:") return value;
  }
  return 0;
}

// The tape open as the CurrentTape on a simulated Spectrum.
struct Served {
  Served() : directory(spectrum, "GAME.TAP", ScreenTape()), state(directory.state) {}
  // The Spectrum's side of one load: the flag, D = 6912, the 6913 bytes after it.
  void ScriptLoad() {
    spectrum.Receive(1);
    spectrum.Send({kScreenData & 0xFF, kScreenData >> 8});
    spectrum.Receive(std::size_t{kScreenData} + 1);
  }
  SimulatedSpectrum spectrum;
  ServedDirectory directory;
  ServerState& state;
};

void LoadScreenBlock(benchmark::State& run) {
  Served served;
  long reads = 0;
  for (auto _ : run) {
    served.state.CurrentTape.file.Seek(kBlockAt);
    served.ScriptLoad();
    const long before = ReadSystemCalls();
    LoadTapeBlock(served.state);
    reads += ReadSystemCalls() - before - 1;  // less the read of /proc/self/io itself
    benchmark::DoNotOptimize(served.spectrum.TakeReceived());
  }
  run.counters["reads_per_load"] = benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kAvgIterations);
}

// The same exchange with every byte read singly, as without the bulk path.
void LoadScreenBlockByteByByte(benchmark::State& run) {
  Served served;
  long reads = 0;
  for (auto _ : run) {
    DosFile& file = served.state.CurrentTape.file;
    file.Seek(kBlockAt);
    served.ScriptLoad();
    const long before = ReadSystemCalls();
    file.ReadByte();
    file.ReadByte();
    SendByte(served.spectrum, file.ReadByte());
    const std::int32_t count = ReceiveCount(served.spectrum) + 1;
    for (std::int32_t i = 0; i < count; ++i) SendByte(served.spectrum, file.ReadByte());
    reads += ReadSystemCalls() - before - 1;
    benchmark::DoNotOptimize(served.spectrum.TakeReceived());
  }
  run.counters["reads_per_load"] = benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kAvgIterations);
}

// The link's share: the same bytes sent from memory.
void LinkAlone(benchmark::State& run) {
  Served served;
  const auto tape = ScreenTape();
  for (auto _ : run) {
    served.ScriptLoad();
    SendByte(served.spectrum, tape[kBlockAt + 2]);
    const std::int32_t count = ReceiveCount(served.spectrum) + 1;
    for (std::int32_t i = 0; i < count; ++i) SendByte(served.spectrum, tape[static_cast<std::size_t>(kBlockAt + 3 + i)]);
    benchmark::DoNotOptimize(served.spectrum.TakeReceived());
  }
}

// A tape of one block of the given data length, the shortest and the
// longest a length field holds, loaded whole, and the link alone sending
// the same bytes from memory: the load's fixed cost shows in the first, its
// cost a byte in the second.
std::vector<std::uint8_t> OneBlockTape(std::int32_t data_length) {
  const std::int32_t length = data_length + 2;
  std::vector<std::uint8_t> tape = {static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8), 0xFF};
  for (std::int32_t i = 0; i <= data_length; ++i) tape.push_back(static_cast<std::uint8_t>(i * 13 + i / 256));
  return tape;
}

void ScriptWholeLoad(SimulatedSpectrum& spectrum, std::int32_t data_length) {
  spectrum.Receive(1);
  spectrum.Send({static_cast<std::uint8_t>(data_length & 0xFF), static_cast<std::uint8_t>(data_length >> 8)});
  spectrum.Receive(static_cast<std::size_t>(data_length) + 1);
}

void LoadBlockOfLength(benchmark::State& run) {
  const auto data_length = static_cast<std::int32_t>(run.range(0));
  SimulatedSpectrum spectrum;
  ServedDirectory directory(spectrum, "GAME.TAP", OneBlockTape(data_length));
  auto load = [&] {
    directory.state.CurrentTape.file.Seek(0);
    ScriptWholeLoad(spectrum, data_length);
    LoadTapeBlock(directory.state);
    benchmark::DoNotOptimize(spectrum.TakeReceived());
  };
  // The reads are counted once, outside the timed loads.
  const long before = ReadSystemCalls();
  load();
  run.counters["reads_per_load"] = static_cast<double>(ReadSystemCalls() - before - 1);
  for (auto _ : run) load();
}

void LinkAloneOfLength(benchmark::State& run) {
  const auto data_length = static_cast<std::int32_t>(run.range(0));
  SimulatedSpectrum spectrum;
  const std::vector<std::uint8_t> tape = OneBlockTape(data_length);
  for (auto _ : run) {
    ScriptWholeLoad(spectrum, data_length);
    SendByte(spectrum, tape[2]);
    const std::int32_t count = ReceiveCount(spectrum) + 1;
    SendBytes(spectrum, std::span(tape).subspan(3, static_cast<std::size_t>(count)));
    benchmark::DoNotOptimize(spectrum.TakeReceived());
  }
}

// S of a block of the given data length appended to an image, and the
// link alone taking the same bytes: the save's fixed cost, its flush to the
// disk among it (TMPDIR=/dev/shm leaves the flush out), shows in the first.
std::vector<std::uint8_t> SavedBlock(std::int32_t data_length) {
  std::vector<std::uint8_t> block = {static_cast<std::uint8_t>(data_length & 0xFF),
                                     static_cast<std::uint8_t>(data_length >> 8), 0xFF};
  std::uint8_t checksum = 0xFF;
  for (std::int32_t i = 0; i < data_length; ++i) {
    block.push_back(static_cast<std::uint8_t>(i * 13 + i / 256));
    checksum ^= block.back();
  }
  block.push_back(checksum);
  return block;
}

void SaveBlockOfLength(benchmark::State& run) {
  const auto data_length = static_cast<std::int32_t>(run.range(0));
  SimulatedSpectrum spectrum;
  ServedDirectory directory(spectrum, "GAME.TAP", {});
  const std::vector<std::uint8_t> block = SavedBlock(data_length);
  for (auto _ : run) {
    spectrum.Send(block);
    SaveTapeBlock(directory.state);
    // A long run's image is emptied now and then, out of the timing.
    if (directory.state.CurrentTape.file.Position() > (1 << 24)) {
      run.PauseTiming();
      directory.state.CurrentTape.file.Truncate(0);
      directory.state.CurrentTape.chain = ChainRecord{};
      run.ResumeTiming();
    }
  }
}

void LinkAloneOfSave(benchmark::State& run) {
  const auto data_length = static_cast<std::int32_t>(run.range(0));
  SimulatedSpectrum spectrum;
  const std::vector<std::uint8_t> block = SavedBlock(data_length);
  std::vector<std::uint8_t> taken(block.size() - 2);
  for (auto _ : run) {
    spectrum.Send(block);
    ReceiveCount(spectrum);
    ReceiveBytes(spectrum, taken);
    benchmark::DoNotOptimize(taken.data());
  }
}

BENCHMARK(LoadScreenBlock);
BENCHMARK(LoadScreenBlockByteByByte);
BENCHMARK(LinkAlone);
BENCHMARK(LoadBlockOfLength)->Arg(1)->Arg(65533);
BENCHMARK(LinkAloneOfLength)->Arg(1)->Arg(65533);
BENCHMARK(SaveBlockOfLength)->Arg(1)->Arg(65533);
BENCHMARK(LinkAloneOfSave)->Arg(1)->Arg(65533);

}  // namespace
}  // namespace nibblewire

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  nibblewire::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double bulk = reporter.Time("LoadScreenBlock");
  const double single = reporter.Time("LoadScreenBlockByteByByte");
  const double link = reporter.Time("LinkAlone");
  if (bulk > 0 && single > 0 && link > 0) {
    std::printf("load / link alone: %.2f\n", bulk / link);
    std::printf("byte-by-byte load / link alone: %.2f\n", single / link);
    if (bulk > link) std::printf("file time, byte by byte / as built: %.1f\n", (single - link) / (bulk - link));
  }
  // The simulated Spectrum answers at once, so the link alone costs next to
  // nothing here: the file's part of a load shows as time beyond it.
  for (const char* length : {"1", "65533"}) {
    const double load = reporter.Time(std::string("LoadBlockOfLength/") + length);
    const double alone = reporter.Time(std::string("LinkAloneOfLength/") + length);
    if (load > 0 && alone > 0) {
      std::printf("load of a %s-byte block: %.2f us, link alone %.2f us, %.0f read calls\n", length, load / 1e3,
                  alone / 1e3, reporter.Counter(std::string("LoadBlockOfLength/") + length, "reads_per_load"));
    }
  }
  for (const char* length : {"1", "65533"}) {
    const double save = reporter.Time(std::string("SaveBlockOfLength/") + length);
    const double alone = reporter.Time(std::string("LinkAloneOfSave/") + length);
    if (save > 0 && alone > 0) {
      std::printf("save of a %s-byte block: %.2f us, link alone %.2f us\n", length, save / 1e3, alone / 1e3);
    }
  }
  benchmark::Shutdown();
  return 0;
}
