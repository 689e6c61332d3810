// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of one block load from a 1 MB TZX of 500 blocks (data blocks with
// text blocks between them) against the same block's load from a TAP of the
// same data blocks, side by side; the TZX load steps over the text block
// before its data block. A third load, from another 1 MB TZX, steps over 499
// custom-information blocks of 2000 bytes to the one data block at its end.
// Two more go through the server's own-loader check first: each L after the
// first (a look at the kept finding), and the first L after O, which reads
// the file whole to find that it needs no emulated 48K.
// The counter peak_rss_growth_kb
// is the growth of the process's peak resident memory over the run: the
// reader holds a fixed window, not the file or its largest block.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/peak_memory.h"
#include "bench/ratio_reporter.h"
#include "bench/served_directory.h"
#include "snapshot/own_loader_tape.h"
#include "spectrum_side/simulated_spectrum.h"
#include "state/server_state.h"
#include "tape/tape_loading.h"
#include "tape/tzx_loading.h"

namespace nibblewire {
namespace {

constexpr int kDataBlocks = 250;       // and as many text blocks: 500 blocks
constexpr std::size_t kDataLength = 4000;  // data bytes of each block: a file of about 1 MB
constexpr int kBlockUnderTest = 125;

std::vector<std::uint8_t> Block(int index) {  // flag, data, checksum
  std::vector<std::uint8_t> block = {0xFF};
  std::uint8_t sum = 0xFF;
  for (std::size_t i = 0; i < kDataLength; ++i) {
    block.push_back(static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(index) * 13 + i / 256));
    sum ^= block.back();
  }
  block.push_back(sum);
  return block;
}

void AppendWord(std::vector<std::uint8_t>& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

struct Images {
  std::vector<std::uint8_t> tap, tzx, tzx_data_last;
  std::int32_t tap_offset = 0, tzx_offset = 0;  // of the block under test (in the TZX: its text block)
};

Images MakeImages() {
  Images images;
  images.tzx = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
  for (int i = 0; i < kDataBlocks; ++i) {
    const std::vector<std::uint8_t> block = Block(i);
    if (i == kBlockUnderTest) {
      images.tap_offset = static_cast<std::int32_t>(images.tap.size());
      images.tzx_offset = static_cast<std::int32_t>(images.tzx.size());
    }
    AppendWord(images.tap, block.size());
    images.tap.insert(images.tap.end(), block.begin(), block.end());
    const std::string text = "part " + std::to_string(i);  // a text description
    images.tzx.push_back(0x30);
    images.tzx.push_back(static_cast<std::uint8_t>(text.size()));
    images.tzx.insert(images.tzx.end(), text.begin(), text.end());
    images.tzx.push_back(0x10);
    AppendWord(images.tzx, 1000);
    AppendWord(images.tzx, block.size());
    images.tzx.insert(images.tzx.end(), block.begin(), block.end());
  }
  images.tzx_data_last = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
  for (int i = 0; i < 2 * kDataBlocks - 1; ++i) {
    std::vector<std::uint8_t> custom = {0x35, 'I', 'n', 's', 't', 'r', 'u', 'c', 't', 'i', 'o', 'n', 's',
                                        ' ', ' ', ' ', ' ', 0xD0, 0x07, 0x00, 0x00};  // 2000 bytes follow
    custom.resize(custom.size() + 2000, ' ');
    images.tzx_data_last.insert(images.tzx_data_last.end(), custom.begin(), custom.end());
  }
  const std::vector<std::uint8_t> block = Block(kBlockUnderTest);
  images.tzx_data_last.push_back(0x10);
  AppendWord(images.tzx_data_last, 1000);
  AppendWord(images.tzx_data_last, block.size());
  images.tzx_data_last.insert(images.tzx_data_last.end(), block.begin(), block.end());
  return images;
}

const Images& TheImages() {
  static const Images images = MakeImages();
  return images;
}

void ScriptLoad(SimulatedSpectrum& spectrum) {
  spectrum.Receive(1);
  spectrum.Send({(kDataLength & 0xFF), (kDataLength >> 8)});
  spectrum.Receive(kDataLength + 1);
}

void Run(benchmark::State& run, const std::string& name, const std::vector<std::uint8_t>& image, std::int32_t head,
         void (*load)(ServerState&)) {
  SimulatedSpectrum spectrum;
  ServedDirectory directory(spectrum, name, image);
  const long peak_before = PeakResidentKb();
  for (auto _ : run) {
    directory.state.CurrentTape.file.Seek(head);
    ScriptLoad(spectrum);
    load(directory.state);
    benchmark::DoNotOptimize(spectrum.TakeReceived());
  }
  run.counters["peak_rss_growth_kb"] = static_cast<double>(PeakResidentKb() - peak_before);
}

void LoadFromTap(benchmark::State& run) { Run(run, "GAME.TAP", TheImages().tap, TheImages().tap_offset, LoadTapeBlock); }
void LoadFromTzx(benchmark::State& run) { Run(run, "GAME.TZX", TheImages().tzx, TheImages().tzx_offset, LoadTzxBlock); }
void LoadFromTzxAfter499Blocks(benchmark::State& run) {
  Run(run, "LAST.TZX", TheImages().tzx_data_last, 0, LoadTzxBlock);
}
// As the command loop serves L of a .TZX: first the look at what the first L
// found (one fstat), then the block. And the first L itself, which reads the
// whole file once to see whether it needs the emulated 48K (it does not).
void ServeTzxLoad(ServerState& state) {
  if (!LoadOwnLoaderTape(state)) LoadTzxBlock(state);
}
void LoadFromTzxAsServed(benchmark::State& run) {
  Run(run, "GAME.TZX", TheImages().tzx, TheImages().tzx_offset, ServeTzxLoad);
}
void FirstLoadFromTzxAsServed(benchmark::State& run) {
  // From the start, where a first L after O is: the first data block.
  Run(run, "GAME.TZX", TheImages().tzx, 0, [](ServerState& state) {
    state.machine.finding = TapeFinding{};
    ServeTzxLoad(state);
  });
}

BENCHMARK(LoadFromTap);
BENCHMARK(LoadFromTzx);
BENCHMARK(LoadFromTzxAfter499Blocks);
BENCHMARK(LoadFromTzxAsServed);
BENCHMARK(FirstLoadFromTzxAsServed);

}  // namespace
}  // namespace nibblewire

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("TZX of %zu bytes, 500 blocks; TAP of %zu bytes\n", nibblewire::TheImages().tzx.size(),
              nibblewire::TheImages().tap.size());
  nibblewire::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double tap = reporter.Time("LoadFromTap");
  const double tzx = reporter.Time("LoadFromTzx");
  const double stepping = reporter.Time("LoadFromTzxAfter499Blocks");
  if (tap > 0 && tzx > 0) std::printf("TZX load / TAP load of the same block: %.3f (target at most 1.2)\n", tzx / tap);
  if (tap > 0 && stepping > 0) std::printf("TZX load after 499 blocks / TAP load: %.3f\n", stepping / tap);
  const double served = reporter.Time("LoadFromTzxAsServed");
  const double first = reporter.Time("FirstLoadFromTzxAsServed");
  if (tap > 0 && served > 0) std::printf("TZX load as the server serves it / TAP load: %.3f\n", served / tap);
  if (tap > 0 && first > 0) std::printf("first TZX load after O, file read whole / TAP load: %.3f\n", first / tap);
  benchmark::Shutdown();
  return 0;
}
