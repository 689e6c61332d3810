// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue of a directory of 10,000 tape images against one of 100,
// side by side in one run: the time from the request to the first byte the
// Spectrum takes, and the peak heap while the listing runs, beside the peak
// of the platform's own directory read (the same two searches, nothing sent).
// A listing that sends each entry as it is formed needs no more memory for a
// long directory than the platform's read does.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>

#include "bench/listing_spectrum.h"
#include "disk/catalogue.h"
#include "dos/dos_disk.h"
#include "port/port.h"
#include "spectrum_side/spectrum_handshake.h"
#include "state/server_state.h"

namespace {

// The heap in use and its peak, counted by the replaced operator new and
// delete below. Program-wide by nature: the allocator is.
std::atomic<std::size_t> heap_in_use{0};
std::atomic<std::size_t> heap_peak{0};

void* CountedAllocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  const std::size_t now = heap_in_use += malloc_usable_size(block);
  std::size_t peak = heap_peak.load();
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
  return block;
}

void CountedFree(void* block) {
  if (block == nullptr) return;
  heap_in_use -= malloc_usable_size(block);
  std::free(block);
}

// Heap bytes above the level at the start, at their highest, while action runs.
template <typename Action>
std::size_t PeakAbove(Action&& action) {
  const std::size_t start = heap_in_use.load();
  heap_peak = start;
  action();
  return heap_peak.load() - start;
}

}  // namespace

void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
void operator delete(void* block) noexcept { CountedFree(block); }
void operator delete[](void* block) noexcept { CountedFree(block); }
void operator delete(void* block, std::size_t) noexcept { CountedFree(block); }
void operator delete[](void* block, std::size_t) noexcept { CountedFree(block); }

namespace nibblewire {
namespace {

using Clock = std::chrono::steady_clock;

// A drive C whose root holds count tape images, removed at the end.
class CatalogueDirectory {
 public:
  explicit CatalogueDirectory(int count) {
    std::string pattern = (std::filesystem::temp_directory_path() / "nibblewire-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "G%07d.TAP", i);
      std::ofstream(root_ / name).put('\0');
    }
  }
  ~CatalogueDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

void BM_ListCatalogue(benchmark::State& state, const CatalogueDirectory* directory) {
  DosDisk disk(directory->root());
  std::size_t peak = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    ListingSpectrum spectrum;
    ServerState server(spectrum, disk);
    const Clock::time_point start = Clock::now();
    peak = std::max(peak, PeakAbove([&] { ListCatalogue(server); }));
    state.SetIterationTime(std::chrono::duration<double>(spectrum.first_byte() - start).count());
    bytes = spectrum.bytes_taken();
  }
  state.counters["peak_heap_bytes"] = static_cast<double>(peak);
  state.counters["listing_bytes"] = static_cast<double>(bytes);
}

// The platform's part alone: the same two searches run to their end.
void BM_DirectoryRead(benchmark::State& state, const CatalogueDirectory* directory) {
  DosDisk disk(directory->root());
  std::size_t peak = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    Clock::time_point first_match;
    peak = std::max(peak, PeakAbove([&] {
                      DosSearch files;
                      auto entry = disk.FindFirst(".\\*.TAP", kSearchAllButDirectories, files);
                      first_match = Clock::now();
                      while (entry) entry = disk.FindNext(files);
                      DosSearch subdirectories;
                      for (entry = disk.FindFirst(".\\*.*", kSearchDirectories, subdirectories); entry;
                           entry = disk.FindNext(subdirectories)) {
                      }
                    }));
    state.SetIterationTime(std::chrono::duration<double>(first_match - start).count());
  }
  state.counters["peak_heap_bytes"] = static_cast<double>(peak);
}

// Keeps every run's time and counters for the ratios printed at the end.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      Result& result = results_[run.benchmark_name()];
      result.seconds = run.GetAdjustedRealTime();
      auto peak = run.counters.find("peak_heap_bytes");
      if (peak != run.counters.end()) result.peak = peak->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  struct Result {
    double seconds = 0;
    double peak = 0;
  };
  const std::map<std::string, Result>& results() const { return results_; }

 private:
  std::map<std::string, Result> results_;
};

}  // namespace
}  // namespace nibblewire

int main(int argc, char** argv) {
  using namespace nibblewire;
  benchmark::Initialize(&argc, argv);
  const CatalogueDirectory small(100);
  const CatalogueDirectory large(10000);
  const std::string names[] = {"ListCatalogue/100", "ListCatalogue/10000", "DirectoryRead/100",
                               "DirectoryRead/10000"};
  benchmark::RegisterBenchmark(names[0].c_str(), BM_ListCatalogue, &small)->UseManualTime();
  benchmark::RegisterBenchmark(names[1].c_str(), BM_ListCatalogue, &large)->UseManualTime();
  benchmark::RegisterBenchmark(names[2].c_str(), BM_DirectoryRead, &small)->UseManualTime();
  benchmark::RegisterBenchmark(names[3].c_str(), BM_DirectoryRead, &large)->UseManualTime();
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& results = reporter.results();
  auto find = [&](const std::string& prefix) {
    for (const auto& [name, result] : results) {
      if (name.rfind(prefix, 0) == 0) return result;
    }
    return CollectingReporter::Result{};
  };
  const auto list_small = find(names[0]), list_large = find(names[1]);
  const auto read_small = find(names[2]), read_large = find(names[3]);
  if (list_small.seconds == 0 || read_small.seconds == 0) return 0;  // filtered out
  std::printf("time to the first sent byte, 10000 vs 100 entries: %.1fx (the platform's first match: %.1fx)\n",
              list_large.seconds / list_small.seconds, read_large.seconds / read_small.seconds);
  std::printf("peak heap, 10000 vs 100 entries: %.1fx (the platform's read: %.1fx)\n",
              list_large.peak / list_small.peak, read_large.peak / read_small.peak);
  std::printf("peak heap beyond the platform's read: %.0f bytes at 100, %.0f bytes at 10000\n",
              list_small.peak - read_small.peak, list_large.peak - read_large.peak);
  return 0;
}
