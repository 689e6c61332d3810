// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and converting a 48K snapshot: ours (the file loaded through the
// disk layer, the data decoded in place, the stub written) against
// libspectrum_snap_read of the same bytes from memory, side by side in one
// run, for a version 3 Z80 file with compressed pages and for an SNA file.
// Ours is also measured from memory (the bytes copied into the buffer, then
// decoded), which is what libspectrum's read does. The ratios ours /
// libspectrum are printed at the end; the target is at most 1.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/served_directory.h"
#include "snapshot/sna_reader.h"
#include "snapshot/z80_reader.h"
#include "state/server_state.h"
#include "tests/snapshot/libspectrum_snapshots.h"

namespace nibblewire {
namespace {

// Memory as a game leaves it: code and data of mixed bytes, long stretches
// of zeros and of repeated bytes, and the runs the decoding must get right.
testing::Machine GameLikeMachine() {
  testing::Machine machine = testing::RandomMachine(42);
  for (std::size_t chunk = 0; chunk < machine.ram.size() / 256; ++chunk) {
    if (chunk % 3 != 0) continue;
    std::fill_n(machine.ram.begin() + static_cast<std::ptrdiff_t>(chunk * 256), 256,
                static_cast<std::uint8_t>(chunk % 6 == 0 ? 0 : chunk));
  }
  return machine;
}

// No byte crosses the link here: the image is built, not delivered.
class IdlePort final : public Port {
 public:
  void WriteData(std::uint8_t) override {}
  std::uint8_t ReadStatus() override { return 0x80; }
};

std::vector<std::uint8_t> File(libspectrum_id_t type) {
  testing::StartLibspectrum();
  return testing::LibspectrumFile(GameLikeMachine(), type);
}

void Ours(benchmark::State& run, const char* name, libspectrum_id_t type, ImageRefusal (*load)(ServerState&)) {
  IdlePort port;
  ServedDirectory served(port, name, File(type));
  for (auto _ : run) {
    if (const ImageRefusal refusal = load(served.state)) {
      run.SkipWithError(std::string(RefusalText(*refusal)).c_str());
      break;
    }
    benchmark::DoNotOptimize(served.state.TransferBuffer.data());
  }
}

void OursInMemory(benchmark::State& run, libspectrum_id_t type, ImageRefusal (*build)(TransferSpan, std::int32_t)) {
  const std::vector<std::uint8_t> file = File(type);
  auto buffer = std::make_unique<std::array<std::uint8_t, kTransferBufferSize>>();
  for (auto _ : run) {
    std::copy(file.begin(), file.end(), buffer->begin());
    if (const ImageRefusal refusal = build(*buffer, static_cast<std::int32_t>(file.size()))) {
      run.SkipWithError(std::string(RefusalText(*refusal)).c_str());
      break;
    }
    benchmark::DoNotOptimize(buffer->data());
  }
}

ImageRefusal BuildSna(TransferSpan buffer, std::int32_t count) { return BuildSnaImage(buffer, count, count); }

void Libspectrum(benchmark::State& run, libspectrum_id_t type) {
  const std::vector<std::uint8_t> file = File(type);
  for (auto _ : run) {
    libspectrum_snap* snap = libspectrum_snap_alloc();
    if (libspectrum_snap_read(snap, file.data(), file.size(), type, nullptr) != LIBSPECTRUM_ERROR_NONE) {
      run.SkipWithError("libspectrum refused the file");
    }
    benchmark::DoNotOptimize(libspectrum_snap_pages(snap, 0));
    libspectrum_snap_free(snap);
  }
}

// The floor under ours from the file: the kernel's open, one read of the
// whole file into a buffer and close, with nothing else.
void BareFileRead(benchmark::State& run, const char* name, libspectrum_id_t type) {
  IdlePort port;
  const std::vector<std::uint8_t> file = File(type);
  ServedDirectory served(port, name, file);
  const std::string path = served.HostPath(name).string();
  auto buffer = std::make_unique<std::array<std::uint8_t, kTransferBufferSize>>();
  for (auto _ : run) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0 || ::read(descriptor, buffer->data(), file.size()) != static_cast<ssize_t>(file.size())) {
      run.SkipWithError("the bare read failed");
    }
    ::close(descriptor);
    benchmark::DoNotOptimize(buffer->data());
  }
}

void OursZ80(benchmark::State& run) { Ours(run, "GAME.Z80", LIBSPECTRUM_ID_SNAPSHOT_Z80, LoadZ80Image); }
void OursZ80InMemory(benchmark::State& run) { OursInMemory(run, LIBSPECTRUM_ID_SNAPSHOT_Z80, BuildZ80Image); }
void LibspectrumZ80(benchmark::State& run) { Libspectrum(run, LIBSPECTRUM_ID_SNAPSHOT_Z80); }
void OursSna(benchmark::State& run) { Ours(run, "GAME.SNA", LIBSPECTRUM_ID_SNAPSHOT_SNA, LoadSnaImage); }
void OursSnaInMemory(benchmark::State& run) { OursInMemory(run, LIBSPECTRUM_ID_SNAPSHOT_SNA, BuildSna); }
void LibspectrumSna(benchmark::State& run) { Libspectrum(run, LIBSPECTRUM_ID_SNAPSHOT_SNA); }
void BareSna(benchmark::State& run) { BareFileRead(run, "GAME.SNA", LIBSPECTRUM_ID_SNAPSHOT_SNA); }

BENCHMARK(OursZ80);
BENCHMARK(OursZ80InMemory);
BENCHMARK(LibspectrumZ80);
BENCHMARK(OursSna);
BENCHMARK(OursSnaInMemory);
BENCHMARK(LibspectrumSna);
BENCHMARK(BareSna);

}  // namespace
}  // namespace nibblewire

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  nibblewire::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* format : {"Z80", "Sna"}) {
    const double theirs = reporter.Time(std::string("Libspectrum") + format);
    const double ours = reporter.Time(std::string("Ours") + format);
    const double in_memory = reporter.Time(std::string("Ours") + format + "InMemory");
    if (theirs <= 0) continue;
    if (ours > 0) std::printf("%s: ours from the file / libspectrum_snap_read: %.2f\n", format, ours / theirs);
    if (in_memory > 0) std::printf("%s: ours from memory / libspectrum_snap_read: %.2f\n", format, in_memory / theirs);
    // Ours from the file is this floor and our own part above it.
    const double bare = reporter.Time(std::string("Bare") + format);
    if (bare > 0 && ours > 0) {
      std::printf("%s: open, one read and close alone / libspectrum_snap_read: %.2f; ours above it: %.2f\n", format,
                  bare / theirs, (ours - bare) / theirs);
    }
  }
  benchmark::Shutdown();
  return 0;
}
