// SPDX-License-Identifier: GPL-3.0-or-later
// nibblewire-soak [--requests N] [--seed S] [--check-every K] [--max-seconds T]
//
// A long run of random but well-formed requests (O, E, S, L, D, C with CD,
// MD and RD, letters that name no request, and X at the end) from the Spectrum's
// side of a virtual cable against nibblewire-virtual serving a throw-away
// root. Every answer is compared with the model's, the whole tree below the
// root with the model's files every K requests and at the end, and the
// directory around the root with what it held before. Every wait of the
// Spectrum side has a time-out and the whole run a time limit. Ends with 0
// when all held, else 1 after the first difference, with the request that
// showed it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "spectrum_side/cable_spectrum.h"
#include "spectrum_side/request_client.h"
#include "tests/soak/soak_model.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_root.h"

namespace nibblewire::soak {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kWaitLimit(20);
const char* const kTapeNames[] = {"GAME", "TEST", "ALPHA", "B", "LONGNAME", "Z9"};
const char* const kDirectoryNames[] = {"D1", "D2", "SUB"};
constexpr std::size_t kDeepest = 3;
constexpr std::size_t kSnaBytes = 49179;
constexpr std::ptrdiff_t kStubBytes = 71;

struct Settings {
  long requests = 100000;
  unsigned long seed = 48;
  long check_every = 2000;
  long max_seconds = 1800;
};

// A difference between the server and the model: the run stops there.
class Mismatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the directory around the root holds, the root itself left out: each
// entry's path with its size and contents.
std::map<std::string, Bytes> Surroundings(const fs::path& parent) {
  std::map<std::string, Bytes> held;
  for (auto entry = fs::recursive_directory_iterator(parent); entry != fs::recursive_directory_iterator(); ++entry) {
    const fs::path relative = fs::relative(entry->path(), parent);
    if (*relative.begin() == "root") {
      entry.disable_recursion_pending();
      continue;
    }
    Bytes contents;
    if (entry->is_regular_file()) {
      std::ifstream in(entry->path(), std::ios::binary);
      contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    held[relative.string()] = std::move(contents);
  }
  return held;
}

// What a request was, for the tally: its letter, C's verb, and what L met.
std::string Kind(const std::string& request) {
  if (request.starts_with("C ")) return request.substr(0, 4);
  if (request.starts_with("L on")) return request;
  if (request.starts_with("L ")) return "L on a tape image";
  if (request.starts_with("O ") && request.find("sna") != std::string::npos) return request;
  return request.size() > 1 && request[1] == ' ' && request[0] >= 'A' && request[0] <= 'Z' ? request.substr(0, 1)
                                                                                          : request;
}

class Soak {
 public:
  Soak(const Settings& settings, const fs::path& root)
      : settings_(settings), root_(root), random_(settings.seed), spectrum_(root.parent_path() / "cable", kWaitLimit) {}

  int Random(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }
  bool Chance(int percent) { return Random(100) < percent; }

  // A name as a person types it: letters in either case.
  std::string Typed(std::string name) {
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z' && Chance(30)) c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
  }

  void Expect(bool holds, const std::string& what) {
    if (!holds) throw Mismatch(what);
  }

  Bytes RandomBlock() {
    const int kind = Random(100);
    const std::size_t data = kind < 70 ? Random(65) : kind < 90 ? 65 + Random(600) : kind < 98 ? 6912 : 600 + Random(20000);
    Bytes block = {static_cast<std::uint8_t>(Chance(50) ? 0xFF : Random(256))};
    std::uint8_t checksum = block[0];
    for (std::size_t i = 0; i < data; ++i) {
      block.push_back(static_cast<std::uint8_t>(random_()));
      checksum ^= block.back();
    }
    block.push_back(Chance(95) ? checksum : static_cast<std::uint8_t>(checksum ^ 0x5A));  // the server stores no failing block
    bytes_moved_ += block.size();
    return block;
  }

  // One request chosen at random, sent and checked. Each names itself in
  // request_ before it goes out, so that a failure names the request that
  // showed it.
  void Request() {
    if (Random(1000) < 3) {
      // The snapshot by its name (here, or made empty when this is not the
      // root) or by its path from the root.
      const bool from_root = Chance(50);
      request_ = from_root ? "O \\snap.sna" : "O snap.sna";
      client_.Open(Typed(from_root ? "\\SNAP.SNA" : "SNAP.SNA"));
      from_root ? model_.OpenInRoot("SNAP.SNA") : model_.OpenFullName("SNAP.SNA");
      return;
    }
    const int pick = Random(100);
    if (pick < 20) {  // O three times as often as E
      const char letter = pick < 15 ? 'O' : 'E';
      const std::string name = Typed(kTapeNames[Random(6)]);
      request_ = std::string(1, letter) + " " + name;
      letter == 'O' ? client_.Open(name) : client_.Erase(name);
      letter == 'O' ? model_.Open(name) : model_.Erase(name);
      return;
    }
    if (pick < 40) {
      const Bytes block = RandomBlock();
      request_ = "S of " + std::to_string(block.size() - 2) + " data bytes";
      client_.Save(block);
      model_.Save(block);
      return;
    }
    if (pick < 65) return Load();
    if (pick < 75) {
      const std::string mask = Chance(50) ? "" : Chance(50) ? "*.*" : "*.tap";
      const Bytes expected = model_.Listing(mask);
      request_ = "D " + mask;
      const Bytes listing = client_.Catalogue(mask);
      bytes_moved_ += listing.size();
      Expect(listing == expected, "the listing differs from the model's");
      return;
    }
    if (pick < 98) return DirectoryCommand();
    // A letter that names no request: nothing is sent, and the next request is
    // read as a new letter (a byte the server sent would show in it).
    request_ = "a letter that names no request";
    spectrum_.SendByte(Chance(50) ? 'Q' : '7');
  }

  // L on an SNA file: all five blocks for the whole 48K one, whose RAM
  // behind the RestartStub must come in blocks 4 and 5; the loader alone,
  // its checksum wrong, for an empty one.
  void LoadSnapshot(const Bytes& file) {
    const bool loadable = file.size() == kSnaBytes;
    request_ = std::string("L on ") + (loadable ? "an SNA snapshot" : "an empty SNA file");
    const std::vector<Bytes> blocks = client_.Snapshot().blocks;
    for (const Bytes& block : blocks) bytes_moved_ += block.size();
    Expect(blocks.size() == (loadable ? 5u : 2u) && blocks[1].back() == (loadable ? 208 : 76),
           "the loader's checksum tells whether the snapshot loads");
    if (!loadable) return;
    for (int block : {3, 4}) {
      std::uint8_t sum = 0;
      for (const std::uint8_t byte : blocks[block]) sum ^= byte;
      Expect(blocks[block][0] == 0xFF && sum == 0, "blocks 4 and 5 carry the flag 255 and their checksums");
    }
    // The RAM of the file from offset 27, address 16384, on; the first 71
    // bytes there are the stub's.
    const auto ram = file.begin() + 27;
    Expect(std::equal(blocks[3].begin() + 1 + kStubBytes, blocks[3].end() - 1, ram + kStubBytes) &&
               std::equal(blocks[4].begin() + 1, blocks[4].end() - 1, ram + 6912),
           "the snapshot's RAM comes in blocks 4 and 5");
  }

  void Load() {
    if (const Bytes* snapshot = model_.SnapshotFile()) return LoadSnapshot(*snapshot);
    const std::optional<SoakModel::Load> load = model_.NextLoad(static_cast<std::uint16_t>(Random(20)));
    request_ = load ? "L of " + std::to_string(load->wanted) + " data bytes" : "L on the ScratchTape, which sends nothing";
    if (!load) {
      spectrum_.SendByte('L');  // by hand: nothing comes, and the client would wait for a flag
      return;
    }
    const Bytes answer = client_.Load(load->wanted);
    bytes_moved_ += answer.size();
    Expect(answer == load->answer, "the block differs from the model's");
  }

  void DirectoryCommand() {
    const Directory& here = model_.Current();
    const int pick = Random(100);
    std::string text;
    if (pick < 45) {
      std::string argument;
      const int where = Random(100);
      if (where < 45 && !here.subdirectories.empty()) {
        argument = here.subdirectories[static_cast<std::size_t>(Random(static_cast<int>(here.subdirectories.size())))];
      } else if (where < 70) {
        argument = "..";
      } else if (where < 80) {
        argument = Chance(50) ? "\\" : "C:\\";
      } else if (where < 90) {
        argument = "NOSUCH";
      } else if (where < 95) {
        argument = "D:\\NONE";  // another drive: CurrentDrive changes, nothing else
      } else {
        argument = "C:\\D1";
      }
      text = "CD " + Typed(argument);
      model_.ChangeDirectory(argument);
    } else if (pick < 75) {
      const std::string name = kDirectoryNames[Random(3)];
      if (model_.current_directory().size() >= kDeepest) return ClimbUp();
      text = "MD " + Typed(name);
      model_.MakeDirectory(name);
    } else {
      // Only an empty directory, or one that is not there: removing one
      // that holds entries ends the program, which is no well-formed request.
      std::string name = "NOSUCH";
      for (const std::string& candidate : here.subdirectories) {
        DirectoryPath path = model_.current_directory();
        path.push_back(candidate);
        if (model_.IsEmptyDirectory(path)) name = candidate;
      }
      text = "RD " + Typed(name);
      model_.RemoveDirectory(name);
    }
    request_ = "C " + text;
    client_.Directory(text);
  }

  // Deep enough: back up a level instead.
  void ClimbUp() {
    request_ = "C CD ..";
    client_.Directory("CD ..");
    model_.ChangeDirectory("..");
  }

  // Requests without an answer are still running when their last byte has
  // gone: a letter that names no request, taken only once the server waits for
  // a letter again, marks the end of the one before.
  void AwaitServer() { spectrum_.SendByte('Q'); }

  void CompareTree(const std::string& when) {
    const std::vector<std::string> differences = model_.CompareWithHost(root_);
    if (differences.empty()) return;
    std::string text = "the files below the root differ from the model's " + when + ":";
    for (const std::string& line : differences) text += "\n  " + line;
    throw Mismatch(text);
  }

  int Run() {
    const auto start = Clock::now();
    const std::map<std::string, Bytes> surroundings = Surroundings(root_.parent_path());
    // An SNA snapshot the PC's owner left in the root: a 27-byte header (SP
    // 0x8000, IM 1) and 48K of varied bytes.
    Bytes snapshot(kSnaBytes);
    for (std::size_t i = 0; i < snapshot.size(); ++i) snapshot[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
    snapshot[23] = 0x00;
    snapshot[24] = 0x80;
    snapshot[25] = 1;
    std::ofstream(root_ / "SNAP.SNA", std::ios::binary)
        .write(reinterpret_cast<const char*>(snapshot.data()), static_cast<std::streamsize>(snapshot.size()));
    model_.PlaceInRoot("SNAP.SNA", snapshot);
    testing::ServerProcess server = testing::StartVirtualServer(root_, root_.parent_path() / "cable");
    long done = 0;
    try {
      for (; done < settings_.requests; ++done) {
        Request();
        ++kinds_[Kind(request_)];
        if ((done + 1) % settings_.check_every == 0) {
          AwaitServer();
          CompareTree("after request " + std::to_string(done + 1));
          const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
          std::printf("%ld requests in %.1f s\n", done + 1, seconds);
          std::fflush(stdout);
          if (seconds > static_cast<double>(settings_.max_seconds)) throw Mismatch("the run took longer than its limit");
        }
      }
      request_ = "X";
      client_.Quit();
      const std::optional<int> code = server.Wait(kWaitLimit);
      Expect(code == 0, "the server did not end with 0 after X: " + server.StandardError());
      model_.Quit();
      CompareTree("after X");
      std::map<std::string, Bytes> after = Surroundings(root_.parent_path());
      for (auto it = after.begin(); it != after.end();) {
        it = it->first.starts_with("server-stderr-") ? after.erase(it) : std::next(it);
      }
      std::map<std::string, Bytes> before = surroundings;
      before.erase("cable");
      after.erase("cable");
      Expect(after == before, "the directory around the root changed");
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "nibblewire-soak: request %ld (%s), seed %lu: %s\n", done + 1, request_.c_str(),
                   settings_.seed, failure.what());
      const std::string report = server.StandardError();
      if (!report.empty()) std::fprintf(stderr, "the server's standard error: %s\n", report.c_str());
      return 1;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%ld requests and X in %.1f s (%.0f a second), %zu block bytes moved, seed %lu: all held\n", done,
                seconds, static_cast<double>(done) / seconds, bytes_moved_, settings_.seed);
    for (const auto& [kind, count] : kinds_) std::printf("  %7ld  %s\n", count, kind.c_str());
    return 0;
  }

 private:
  const Settings& settings_;
  fs::path root_;
  std::mt19937_64 random_;
  CableSpectrum spectrum_;
  RequestClient client_{spectrum_};
  SoakModel model_;
  std::size_t bytes_moved_ = 0;
  std::string request_ = "start-up";
  std::map<std::string, long> kinds_;  // requests by what they were, lengths left out
};

Settings ParseArguments(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    const long value = std::strtol(argv[i + 1], nullptr, 10);
    if (option == "--requests") {
      settings.requests = value;
    } else if (option == "--seed") {
      settings.seed = static_cast<unsigned long>(value);
    } else if (option == "--check-every") {
      settings.check_every = value > 0 ? value : 1;
    } else if (option == "--max-seconds") {
      settings.max_seconds = value;
    } else {
      throw std::invalid_argument(std::string("unknown option ") + argv[i]);
    }
  }
  return settings;
}

}  // namespace
}  // namespace nibblewire::soak

int main(int argc, char** argv) {
  using namespace nibblewire;
  try {
    const soak::Settings settings = soak::ParseArguments(argc, argv);
    testing::TempRoot root;
    // Something of the PC owner's beside the root, which must stay as it is.
    std::filesystem::create_directories(root.path().parent_path() / "outside");
    std::ofstream(root.path().parent_path() / "outside" / "KEEP.TAP") << "not to be touched";
    soak::Soak soak(settings, root.path());
    return soak.Run();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "nibblewire-soak: %s\n", failure.what());
    return 2;
  }
}
