// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated load's speed: a tape of about three minutes of own-loader
// data (the test edge loader reading 16,000 bytes at slow turbo timings)
// loaded on the emulated 48K, reported as tape time played per second of PC
// time on one core (target at least 100 times real time). Beside it, what an
// ordinary tape costs: NeedsSimulation on a TZX of standard blocks, which is
// all that a block-by-block tape ever gets. The counter peak_rss_growth_kb is
// the growth of the process's peak resident memory over the loads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/peak_memory.h"
#include "bench/ratio_reporter.h"
#include "machine/simulated_load.h"
#include "tests/machine/tape_images.h"

namespace nibblewire {
namespace {

using testing::Bytes;

constexpr std::uint16_t kDataBytes = 16000;
// Bits of 1600 and 3200 T-state pulses: 38,400 T a byte on average.
constexpr libspectrum_dword kSlowZero = 1600, kSlowOne = 3200;
constexpr testing::EdgeLoaderSetting kSlowEdge{25, 50, 20, 86, 0};

Bytes OwnLoaderTape() {
  testing::TzxWriter tape;
  testing::AddProgram(tape, testing::LoadAndRunLine());
  testing::AddCode(tape, testing::EdgeLoader(NIBBLEWIRE_EDGE_LOADER, kSlowEdge, kDataBytes + 2));
  tape.Turbo(0xFF, testing::PatternBytes(kDataBytes, 5), testing::kTurboPilot, 1000, testing::kTurboSync,
             testing::kTurboSync, kSlowZero, kSlowOne);
  return tape.Write();
}

Bytes OrdinaryTape() {
  testing::TzxWriter tape;
  for (int i = 0; i < 50; ++i) tape.Rom(0xFF, testing::PatternBytes(4000, static_cast<std::uint32_t>(i)));
  return tape.Write();
}

std::vector<std::uint8_t> Rom() { return spectrum48::ReadRom(NIBBLEWIRE_OPENSE_ROM); }

// Loads the image each iteration; loaded(load) says whether it loaded. The
// counters: the tape time a load played, and the growth of peak memory.
template <typename Loaded>
void Loads(benchmark::State& run, const Bytes& image, bool run_ahead, const Loaded& loaded) {
  const std::vector<std::uint8_t> rom = Rom();
  spectrum48::SimulatedLoadOptions options;
  options.rom = rom;
  options.run_ahead = run_ahead;
  const long peak_before = PeakResidentKb();
  double tape_seconds = 0;
  for (auto _ : run) {
    const spectrum48::SimulatedLoad load = spectrum48::SimulateLoad(image, options);
    if (load.path != spectrum48::LoadPath::OwnLoader || !loaded(load)) {
      run.SkipWithError(("the tape did not load: " + load.reason).c_str());
    }
    tape_seconds = static_cast<double>(load.tape_tstates) / spectrum48::kTStatesPerSecond;
  }
  run.counters["tape_seconds"] = tape_seconds;
  run.counters["peak_rss_growth_kb"] = static_cast<double>(PeakResidentKb() - peak_before);
}

void OwnLoaderLoad(benchmark::State& run) {
  const Bytes payload = testing::PatternBytes(kDataBytes, 5);
  Loads(run, OwnLoaderTape(), true, [&](const spectrum48::SimulatedLoad& load) {
    return std::equal(payload.begin(), payload.end(), load.ram.begin() + (testing::kPayloadAddress - 0x4000));
  });
}

#ifdef NIBBLEWIRE_BENCH_TAPE
void SampleTapeLoad(benchmark::State& run, bool run_ahead) {
  std::ifstream in(NIBBLEWIRE_BENCH_TAPE, std::ios::binary);
  const Bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Loads(run, image, run_ahead, [](const spectrum48::SimulatedLoad&) { return true; });
}
#endif

void OrdinaryTapeDecision(benchmark::State& run) {
  const Bytes image = OrdinaryTape();
  for (auto _ : run) benchmark::DoNotOptimize(spectrum48::NeedsSimulation(image));
  run.counters["image_bytes"] = static_cast<double>(image.size());
}

BENCHMARK(OwnLoaderLoad)->Iterations(2)->Unit(benchmark::kMillisecond);
#ifdef NIBBLEWIRE_BENCH_TAPE
BENCHMARK_CAPTURE(SampleTapeLoad, run_ahead, true)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SampleTapeLoad, stepped, false)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(OrdinaryTapeDecision)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nibblewire

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  nibblewire::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Tape seconds played per second of PC time, from a case's time in ms.
  const auto times_real_time = [&](const std::string& name) {
    const double seconds = reporter.Time(name) / 1e3;
    const double tape = reporter.Counter(name, "tape_seconds");
    return seconds > 0 && tape > 0 ? tape / seconds : 0.0;
  };
  const double edge_loader = times_real_time("OwnLoaderLoad/iterations:2");
  if (edge_loader > 0) {
    std::printf("own-loader tape: %.1f s of tape in %.2f s: %.1f times real time (target at least 100)\n",
                reporter.Counter("OwnLoaderLoad/iterations:2", "tape_seconds"),
                reporter.Time("OwnLoaderLoad/iterations:2") / 1e3, edge_loader);
  }
  const double sample = times_real_time("SampleTapeLoad/run_ahead/iterations:2");
  const double stepped = times_real_time("SampleTapeLoad/stepped/iterations:1");
  if (sample > 0) {
    std::printf("three_minutes.tzx: %.1f s of tape in %.2f s: %.1f times real time (target at least 100)",
                reporter.Counter("SampleTapeLoad/run_ahead/iterations:2", "tape_seconds"),
                reporter.Time("SampleTapeLoad/run_ahead/iterations:2") / 1e3, sample);
    if (stepped > 0)
      std::printf("; every turn stepped: %.1f times, %.2f of run ahead's speed", stepped, stepped / sample);
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}
