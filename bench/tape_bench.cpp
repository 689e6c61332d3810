// The cost of loading one screen-sized block (N = 6914) from a tape image:
// LoadTapeBlock as built (one bulk read of whole records, the tail singly)
// against the same bytes read one at a time, and against the link alone with
// no file at all, measured side by side; the file's share of each is
// printed as a ratio at the end. The counter reads_per_load is the read
// system calls of one load, from /proc/self/io.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/served_directory.h"
#include "link/nibble_link.h"
#include "link/request_framing.h"
#include "spectrum_side/simulated_spectrum.h"
#include "state/server_state.h"
#include "tape/tape_loading.h"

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

BENCHMARK(LoadScreenBlock);
BENCHMARK(LoadScreenBlockByteByByte);
BENCHMARK(LinkAlone);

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
  benchmark::Shutdown();
  return 0;
}
