// SPDX-License-Identifier: GPL-3.0-or-later
// Requests in folders the size of real collections, side by side in one run:
// folders of 10 entries, and of 10,000 to 200,000 whose names are mixed or
// share a long prefix ("ZX Spectrum - Game 01234.tap"), each beside a tape
// image, a snapshot and the scratch directory. Measured once the folder has
// been read: a 6,914-byte block load, O, S of a block of that size and the
// delivery of an SNA snapshot, each in turn with the same request in the
// folder of 10; then start-up (and how it grows from 100,000 to 200,000
// entries: ours, the kernel's and the kernel's bare read of the folder),
// the first O after an outside change (one new read of the folder), D of
// *.TAP against the link alone sending the same bytes in turn with it, D of
// 3 matches, D of a mask with fixed first characters and of one without
// beside the folder of 10, the first two O right after an outside change
// (one read between them), and the heap that the kept listing of a folder
// costs per entry. The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/listing_spectrum.h"
#include "bench/ratio_reporter.h"
#include "disk/catalogue.h"
#include "dos/dos_disk.h"
#include "link/nibble_link.h"
#include "link/request_framing.h"
#include "server/command_loop.h"
#include "snapshot/sna_reader.h"
#include "spectrum_side/simulated_spectrum.h"
#include "state/server_state.h"
#include "tape/tape_loading.h"
#include "tape/tape_saving.h"

namespace nibblewire {
namespace {

namespace fs = std::filesystem;
constexpr std::uint16_t kScreenData = 6912;

std::vector<std::uint8_t> ScreenBlock() {
  std::vector<std::uint8_t> block = {0x02, 0x1B, 0xFF};  // N = 6914, flag: data
  for (int i = 0; i < 6913; ++i) block.push_back(static_cast<std::uint8_t>(i * 7 + i / 256));
  return block;
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

enum class Names { Mixed, SamePrefix };

// A served folder of count entries besides GAME.TAP, GAMEA.TAP, GAMEB.TAP,
// SHOT.SNA and TEMP, removed at the end.
class Collection {
 public:
  Collection(int count, Names names) {
    std::string pattern = (fs::temp_directory_path() / "nibblewire-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    const char* words[] = {"Manic", "Miner", "Jet", "Set", "Willy", "Knight", "Lore", "Atic", "Atac",
                           "Skool", "Daze",  "Chuckie", "Egg", "Horace", "Sabre", "Wulf", "Elite"};
    const char* extensions[] = {".tap", ".TAP", ".z80", ".sna", ".tzx", ".tap", ".Tap", ""};
    char name[96];
    for (int i = 0; i < count; ++i) {
      if (names == Names::SamePrefix) {
        std::snprintf(name, sizeof name, "ZX Spectrum - Game %05d.tap", i);
      } else {
        // Short names, some of them valid 8.3 names, and long names with blanks.
        const unsigned h = static_cast<unsigned>(i) * 2654435761u;
        const char* extension = extensions[(h >> 16) % 8];
        if (i % 3 == 0) {
          std::snprintf(name, sizeof name, "%s%d%s", words[h % 17], i, extension);
        } else {
          std::snprintf(name, sizeof name, "%s %s %d (19%02u)%s", words[h % 17], words[(h >> 8) % 17], i,
                        (h >> 4) % 100, extension);
        }
      }
      std::ofstream(root_ / name).put('\0');
    }
    WriteFile(root_ / "GAME.TAP", ScreenBlock());
    WriteFile(root_ / "GAMEA.TAP", {});
    WriteFile(root_ / "GAMEB.TAP", {});
    std::vector<std::uint8_t> sna(49179, 0);
    sna[23] = 0x00;  // SP = 0xFF00: the PC is popped from RAM above the stub
    sna[24] = 0xFF;
    WriteFile(root_ / "SHOT.SNA", sna);
    fs::create_directory(root_ / "TEMP");
    entries_ = count + 6;
  }
  ~Collection() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }
  int entries() const { return entries_; }

 private:
  fs::path root_;
  int entries_ = 0;
};

// Folders become settled for the index a few clock ticks after their last change.
void LetTheFolderSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

void SendName(SimulatedSpectrum& spectrum, std::string_view name) {
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(name.size()), 0};
  bytes.insert(bytes.end(), name.begin(), name.end());
  spectrum.Send(bytes);
}

// A server on the collection with the folder read, as between requests.
struct Server {
  explicit Server(const Collection& collection) : disk(collection.root()), state(spectrum, disk) {
    state.CurrentTape.name = "GAME.TAP";
    OpenCurrentTapeFile(state);
    disk.Finds("*.*", kSearchEveryKind);
  }
  void Open(std::string_view name) {
    SendName(spectrum, name);
    RunCommand(state, 'O');
  }
  SimulatedSpectrum spectrum;
  DosDisk disk;
  ServerState state;
};


double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// One kind of request: what readies a server for it (before the folder
// settles), the request itself, and what must be done between two of them
// without being timed.
struct Request {
  void (*prepare)(Server& server) = [](Server&) {};
  void (*once)(Server& server) = nullptr;
  void (*between)(Server& server, int count) = [](Server&, int) {};
};

void LoadBlock(Server& server) {
  server.state.CurrentTape.file.Seek(0);
  server.spectrum.Receive(1);
  server.spectrum.Send({kScreenData & 0xFF, kScreenData >> 8});
  server.spectrum.Receive(std::size_t{kScreenData} + 1);
  LoadTapeBlock(server.state);
  benchmark::DoNotOptimize(server.spectrum.TakeReceived());
}

void SaveBlock(Server& server) {
  static const std::vector<std::uint8_t> block = ScreenBlock();
  server.spectrum.Send({kScreenData & 0xFF, kScreenData >> 8});
  server.spectrum.Send(std::vector<std::uint8_t>(block.begin() + 2, block.end()));
  SaveTapeBlock(server.state);
}

// Empties the saved image now and then, so that it stays small.
void EmptySavedImage(Server& server, int count) {
  if (count % 64 != 63) return;
  server.state.CurrentTape.file.Close();
  server.disk.Create("SAVED.TAP", RecordSize::Byte).Close();
  OpenCurrentTapeFile(server.state);
}

// The five blocks of a snapshot, the Spectrum asking for each with L.
void DeliverSnapshot(Server& server) {
  const std::uint16_t asked[] = {17, 23, 17, 6912, 42240};
  for (int block = 0; block < 5; ++block) {
    if (block > 0) server.spectrum.Send({'L'});
    server.spectrum.Receive(1);
    server.spectrum.Send({static_cast<std::uint8_t>(asked[block] & 0xFF), static_cast<std::uint8_t>(asked[block] >> 8)});
    server.spectrum.Receive(std::size_t{asked[block]} + 1);
  }
  ReadSnaSnapshot(server.state);
  benchmark::DoNotOptimize(server.spectrum.TakeReceived());
}

// A request in a collection and the same request in the folder of 10
// entries, in turn in every iteration, so that both see the same load of
// the machine; the ratio is the median of the iterations' ratios. The
// benchmark's time is both requests together.
void BesideTenEntries(benchmark::State& run, const Collection* small, const Collection* large, Request request) {
  using Clock = std::chrono::steady_clock;
  Server small_server(*small);
  Server large_server(*large);
  request.prepare(small_server);
  request.prepare(large_server);
  LetTheFolderSettle();
  small_server.disk.Finds("*.*", kSearchEveryKind);
  large_server.disk.Finds("*.*", kSearchEveryKind);
  std::vector<double> ratios;
  std::vector<double> large_times;
  int count = 0;
  for (auto _ : run) {
    run.PauseTiming();
    request.between(small_server, count);
    request.between(large_server, count);
    ++count;
    run.ResumeTiming();
    const Clock::time_point start = Clock::now();
    request.once(small_server);
    const Clock::time_point small_done = Clock::now();
    request.once(large_server);
    const Clock::time_point large_done = Clock::now();
    const std::chrono::duration<double> small_time = small_done - start;
    const std::chrono::duration<double> large_time = large_done - small_done;
    ratios.push_back(large_time / small_time);
    large_times.push_back(large_time.count());
  }
  run.counters["vs_10"] = Median(ratios);
  run.counters["us"] = Median(large_times) * 1e6;
}

// From an unread folder to the ScratchTape open, as start-up does it.
void StartUp(const Collection& collection) {
  SimulatedSpectrum spectrum;
  DosDisk disk(collection.root());
  ServerState state(spectrum, disk);
  if (!disk.Finds(kScratchDirectory, kSearchEveryKind)) disk.MakeDirectory(kScratchDirectory);
  disk.ChangeDirectory("c:.\\");
  state.CurrentTape.name = std::string(kScratchTapeName);
  disk.Create(state.CurrentTape.name, RecordSize::Byte).Close();
  OpenCurrentTapeFile(state);
}

// The heap's free memory goes back to the system before each start-up, so
// that it takes fresh pages as a new process does.
void StartUpInFolder(benchmark::State& run, const Collection* collection) {
  for (auto _ : run) {
    run.PauseTiming();
    malloc_trim(0);
    run.ResumeTiming();
    StartUp(*collection);
  }
}

// The kernel's own read of a folder and nothing more: getdents64 into a
// buffer of the size the C library's readdir reads with.
void ReadFolderBare(const Collection& collection) {
  const int descriptor = ::open(collection.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) throw std::runtime_error("cannot open the collection");
  std::vector<char> buffer(32768);
  while (::syscall(SYS_getdents64, descriptor, buffer.data(), buffer.size()) > 0) {
  }
  ::close(descriptor);
}

// This process's user and system time so far, in seconds.
std::pair<double, double> UserAndSystemTime() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
  };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// Enough that the medians of user and system time, which the kernel counts
// by its clock's ticks, hold still from run to run.
constexpr int kGrowthIterations = 15;

// Start-up in a folder and in one of twice its entries, in turn in every
// iteration, each beside the bare read of its folder: how much each part
// grows (the medians of the iterations' ratios), and what each part takes
// in the bigger folder. Ours is the user time, the kernel's the system time
// (its directory read, and the page faults of our memory); the kernel
// splits the two by its clock's ticks (4 ms here), so the real time beyond
// the bare read is given too, which is exact.
void StartUpGrowth(benchmark::State& run, const Collection* half, const Collection* full) {
  using Clock = std::chrono::steady_clock;
  enum Part { kWhole, kUser, kSystem, kBare, kBeyondBare, kParts };
  const char* names[kParts] = {"whole", "user", "system", "bare", "beyond_bare"};
  std::vector<double> growth[kParts];
  std::vector<double> full_ms[kParts];
  for (auto _ : run) {
    double taken[2][kParts];
    const Collection* sides[2] = {half, full};
    for (int side = 0; side < 2; ++side) {
      malloc_trim(0);
      const Clock::time_point bare_start = Clock::now();
      ReadFolderBare(*sides[side]);
      const auto [user_before, system_before] = UserAndSystemTime();
      const Clock::time_point start = Clock::now();
      StartUp(*sides[side]);
      const Clock::time_point done = Clock::now();
      const auto [user_after, system_after] = UserAndSystemTime();
      taken[side][kWhole] = std::chrono::duration<double>(done - start).count();
      taken[side][kUser] = user_after - user_before;
      taken[side][kSystem] = system_after - system_before;
      taken[side][kBare] = std::chrono::duration<double>(start - bare_start).count();
      taken[side][kBeyondBare] = taken[side][kWhole] - taken[side][kBare];
    }
    for (int part = 0; part < kParts; ++part) {
      growth[part].push_back(taken[1][part] / taken[0][part]);
      full_ms[part].push_back(taken[1][part] * 1e3);
    }
  }
  for (int part = 0; part < kParts; ++part) {
    run.counters[std::string("growth_") + names[part]] = Median(growth[part]);
    run.counters[std::string("ms_") + names[part]] = Median(full_ms[part]);
  }
}

// The first O after a file was added and removed from outside.
void OpenAfterOutsideChange(benchmark::State& run, const Collection* collection) {
  Server server(*collection);
  for (auto _ : run) {
    run.PauseTiming();
    std::ofstream(collection->root() / "outside.tap").put('\0');
    fs::remove(collection->root() / "outside.tap");
    LetTheFolderSettle();
    run.ResumeTiming();
    server.Open("game");
  }
}

// The first two O after a file was added and removed from outside, the
// first of them at once, while the change has not settled: one read of the
// folder between them, not one for each.
void TwoOpensRightAfterOutsideChange(benchmark::State& run, const Collection* collection) {
  Server server(*collection);
  for (auto _ : run) {
    run.PauseTiming();
    LetTheFolderSettle();
    std::ofstream(collection->root() / "outside.tap").put('\0');
    fs::remove(collection->root() / "outside.tap");
    run.ResumeTiming();
    server.Open("game");
    server.Open("game");
  }
}

// The bytes of a whole D listing, taken once from a Spectrum that keeps them.
std::string ListingBytes(DosDisk& disk, const std::string& mask) {
  SimulatedSpectrum keeper;
  ServerState state(keeper, disk);
  ListingSpectrum counter(mask);
  ServerState counting(counter, disk);
  ListCatalogue(counting);
  SendName(keeper, mask);
  keeper.Receive(counter.bytes_taken());
  ListCatalogue(state);
  const std::vector<std::uint8_t> taken = keeper.TakeReceived();
  return std::string(taken.begin(), taken.end());
}

// The link alone taking the mask and sending a listing's bytes from memory.
void SendListingBytes(const std::string& mask, const std::string& bytes) {
  ListingSpectrum spectrum(mask);
  ReceiveCount(spectrum);
  for (char c : mask) benchmark::DoNotOptimize(ReceiveByte(spectrum, ReceiveMode::DataMode) + c);
  for (char c : bytes) SendByte(spectrum, static_cast<std::uint8_t>(c));
}

void ListCatalogueOnce(DosDisk& disk, const std::string& mask) {
  ListingSpectrum spectrum(mask);
  ServerState state(spectrum, disk);
  ListCatalogue(state);
}

// A whole D listing, and beside it in every iteration the link alone sending
// the same bytes, so that both see the same load of the machine; the ratio
// is the median of the iterations' ratios. The benchmark's time is the
// listing's and the link's together.
void ListingBesideLink(benchmark::State& run, const Collection* collection, std::string mask) {
  using Clock = std::chrono::steady_clock;
  DosDisk disk(collection->root());
  disk.Finds("*.*", kSearchEveryKind);
  LetTheFolderSettle();
  const std::string bytes = ListingBytes(disk, mask);
  std::vector<double> ratios;
  std::vector<double> listing_times;
  for (auto _ : run) {
    const Clock::time_point start = Clock::now();
    SendListingBytes(mask, bytes);
    const Clock::time_point linked = Clock::now();
    ListCatalogueOnce(disk, mask);
    const Clock::time_point listed = Clock::now();
    const std::chrono::duration<double> link = linked - start;
    const std::chrono::duration<double> listing = listed - linked;
    ratios.push_back(listing / link);
    listing_times.push_back(listing.count());
  }
  run.counters["listing_bytes"] = static_cast<double>(bytes.size());
  run.counters["vs_link"] = Median(ratios);
  run.counters["listing_ms"] = Median(listing_times) * 1e3;
}

// D of a mask in a collection and in the folder of 10 entries, in turn in
// every iteration: the ratio of the two, and what each entry of the
// collection adds to the listing.
void ListingBesideTenEntries(benchmark::State& run, const Collection* small, const Collection* large, std::string mask) {
  using Clock = std::chrono::steady_clock;
  DosDisk small_disk(small->root());
  DosDisk large_disk(large->root());
  LetTheFolderSettle();
  small_disk.Finds("*.*", kSearchEveryKind);
  large_disk.Finds("*.*", kSearchEveryKind);
  std::vector<double> ratios;
  std::vector<double> per_entry;
  for (auto _ : run) {
    const Clock::time_point start = Clock::now();
    ListCatalogueOnce(small_disk, mask);
    const Clock::time_point small_done = Clock::now();
    ListCatalogueOnce(large_disk, mask);
    const Clock::time_point large_done = Clock::now();
    const std::chrono::duration<double> small_time = small_done - start;
    const std::chrono::duration<double> large_time = large_done - small_done;
    ratios.push_back(large_time / small_time);
    per_entry.push_back((large_time - small_time).count() / (large->entries() - small->entries()));
  }
  run.counters["vs_10"] = Median(ratios);
  run.counters["ns_per_entry"] = Median(per_entry) * 1e9;
}

// The heap in use: the arena's chunks and the large blocks that malloc maps
// on their own, which a kept listing of many entries is made of.
std::size_t HeapInUse() {
  const struct mallinfo2 heap = mallinfo2();
  return heap.uordblks + heap.hblkhd;
}

// The heap that a fresh disk keeps for the folder once it has read it.
double HeapPerEntry(const Collection& collection) {
  const std::size_t before = HeapInUse();
  auto disk = std::make_unique<DosDisk>(collection.root());
  disk->Finds("TEMP", kSearchEveryKind);
  const std::size_t after = HeapInUse();
  return static_cast<double>(after - before) / collection.entries();
}

}  // namespace
}  // namespace nibblewire

int main(int argc, char** argv) {
  using namespace nibblewire;
  benchmark::Initialize(&argc, argv);
  struct Folder {
    const char* name;
    int count;
    Names names;
  };
  const Folder folders[] = {{"10", 10, Names::Mixed},
                            {"10000mixed", 10000, Names::Mixed},
                            {"50000mixed", 50000, Names::Mixed},
                            {"10000prefix", 10000, Names::SamePrefix},
                            {"50000prefix", 50000, Names::SamePrefix},
                            {"100000mixed", 100000, Names::Mixed},
                            {"200000mixed", 200000, Names::Mixed},
                            {"100000prefix", 100000, Names::SamePrefix},
                            {"200000prefix", 200000, Names::SamePrefix}};
  std::vector<std::unique_ptr<Collection>> collections;
  for (const Folder& folder : folders) {
    collections.push_back(std::make_unique<Collection>(folder.count, folder.names));
    const Collection* collection = collections.back().get();
    const std::string suffix = std::string("/") + folder.name;
    const std::pair<const char*, Request> requests[] = {
        {"BlockLoad", {.once = LoadBlock}},
        {"Open", {.once = [](Server& server) { server.Open("game"); }}},
        {"Save", {.prepare = [](Server& server) { server.Open("saved"); }, .once = SaveBlock,
                  .between = EmptySavedImage}},
        {"Snapshot", {.prepare = [](Server& server) { server.Open("shot.sna"); }, .once = DeliverSnapshot}}};
    if (collection != collections.front().get()) {
      for (const auto& [name, request] : requests) {
        benchmark::RegisterBenchmark((name + suffix).c_str(), BesideTenEntries, collections.front().get(), collection,
                                     request);
      }
    }
    benchmark::RegisterBenchmark(("StartUp" + suffix).c_str(), StartUpInFolder, collection)->Iterations(5);
    benchmark::RegisterBenchmark(("OpenAfterOutsideChange" + suffix).c_str(), OpenAfterOutsideChange, collection)
        ->Iterations(5);
    benchmark::RegisterBenchmark(("TwoOpensRightAfterOutsideChange" + suffix).c_str(), TwoOpensRightAfterOutsideChange,
                                 collection)
        ->Iterations(5);
    benchmark::RegisterBenchmark(("ListingTap" + suffix).c_str(), ListingBesideLink, collection, "*.TAP");
    benchmark::RegisterBenchmark(("ListingThree" + suffix).c_str(), ListingBesideLink, collection, "GAME*.TAP");
    if (collection != collections.front().get()) {
      // A mask with fixed first characters, and one whose first is a wildcard.
      benchmark::RegisterBenchmark(("ListingPrefix" + suffix).c_str(), ListingBesideTenEntries,
                                   collections.front().get(), collection, "GAME?.TAP");
      benchmark::RegisterBenchmark(("ListingNoPrefix" + suffix).c_str(), ListingBesideTenEntries,
                                   collections.front().get(), collection, "?AME?.TAP");
    }
  }
  auto collection_named = [&](const char* name) -> const Collection* {
    for (std::size_t i = 0; i < std::size(folders); ++i) {
      if (std::string(folders[i].name) == name) return collections[i].get();
    }
    throw std::runtime_error(std::string("no folder ") + name);
  };
  for (const char* names : {"mixed", "prefix"}) {
    benchmark::RegisterBenchmark((std::string("StartUpGrowth/") + names).c_str(), StartUpGrowth,
                                 collection_named((std::string("100000") + names).c_str()),
                                 collection_named((std::string("200000") + names).c_str()))
        ->Iterations(kGrowthIterations);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto time = [&](const std::string& name) { return reporter.Time(name); };
  auto ratio = [&](const std::string& request, const char* folder) {
    return reporter.Counter(request + "/" + folder, "vs_10");
  };
  for (const char* request : {"BlockLoad", "Open", "Save", "Snapshot"}) {
    std::printf("%-9s vs 10 entries:", request);
    for (const Folder& folder : folders) {
      if (folder.count > 10) std::printf(" %s %.2fx", folder.name, ratio(request, folder.name));
    }
    std::printf("\n");
  }
  // Google Benchmark reports in the unit of each run: nanoseconds here.
  constexpr double kMillisecond = 1e6;
  for (const Folder& folder : folders) {
    const std::string suffix = std::string("/") + folder.name;
    std::printf(
        "%-12s start-up %.1f ms, first O after an outside change %.1f ms (the first two right after it "
        "%.1f ms), D *.TAP / link alone %.2fx, D of 3 matches %.2f ms\n",
        folder.name, time("StartUp" + suffix + "/iterations:5") / kMillisecond,
        time("OpenAfterOutsideChange" + suffix + "/iterations:5") / kMillisecond,
        time("TwoOpensRightAfterOutsideChange" + suffix + "/iterations:5") / kMillisecond,
        reporter.Counter("ListingTap" + suffix, "vs_link"), reporter.Counter("ListingThree" + suffix, "listing_ms"));
    if (folder.count > 10) {
      std::printf("%-12s D GAME?.TAP vs 10 entries %.2fx (target 1.2), D ?AME?.TAP %.2f ns per entry (target 1.0)\n",
                  folder.name, reporter.Counter("ListingPrefix" + suffix, "vs_10"),
                  reporter.Counter("ListingNoPrefix" + suffix, "ns_per_entry"));
    }
  }
  for (const char* names : {"mixed", "prefix"}) {
    const std::string growth =
        std::string("StartUpGrowth/") + names + "/iterations:" + std::to_string(kGrowthIterations);
    auto counter = [&](const char* name) { return reporter.Counter(growth, name); };
    std::printf(
        "start-up from 100000 to 200000 %s entries: %.2fx (target 2.2, 1.1 times linear); ours (user time) %.2fx, "
        "the kernel's (system time) %.2fx, its bare getdents64 loop %.2fx, the real time beyond that loop %.2fx; "
        "at 200000: %.1f ms, %.1f user + %.1f system, the bare loop %.1f ms\n",
        names, counter("growth_whole"), counter("growth_user"), counter("growth_system"), counter("growth_bare"),
        counter("growth_beyond_bare"), counter("ms_whole"), counter("ms_user"), counter("ms_system"),
        counter("ms_bare"));
  }
  for (std::size_t i = 0; i < collections.size(); ++i) {
    std::printf("%-12s kept listing: %.0f heap bytes per entry (target 200)\n", folders[i].name,
                HeapPerEntry(*collections[i]));
  }
  return 0;
}
