// The DOS layer over a root holding entries of any host names: whatever path
// or pattern comes, every file and directory service stays inside the root,
// fails only with a DOS number for a refusal, and keeps the current
// directory a path of names below the root; each search gives dot entries
// first and then names in ascending order that its pattern matches; and the
// pieces of it hold their rules (support/dos_name_checks.h) on the names and
// paths of the tree, as dos_names_fuzz holds them on memory alone.
//
// Input: a count (low 3 bits) of host entries to place, each a kind byte
// (bit 0 directory, bit 1 read-only) and a name (a length byte, then its
// bytes; '/' and byte 0 become '_'); then operations, each a byte (low 3
// bits: which service; the rest: the attribute mask of a search, or a
// character position), then a path as a length byte and its bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_disk.h"
#include "platform/dos_match.h"
#include "platform/dos_names.h"
#include "platform/dos_path.h"
#include "platform/file_error.h"
#include "support/dos_name_checks.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/fuzz_server.h"
#include "support/temp_root.h"

using namespace nibblewire;
using namespace nibblewire::fuzz;
namespace fs = std::filesystem;

namespace {

std::string Text(FuzzInput& input) {
  const std::vector<std::uint8_t> bytes = input.Bytes(input.Byte());
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> HostNames(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name[0] != '.') names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void CheckSearch(DosDisk& disk, const std::string& pattern, std::uint8_t mask) {
  DosSearch search;
  std::vector<DosEntry> found;
  for (auto entry = disk.FindFirst(pattern, mask, search); entry; entry = disk.FindNext(search)) {
    found.push_back(*entry);
    Require(found.size() < 10000, "a search ends");
  }
  std::size_t dots = 0;
  while (dots < found.size() && (found[dots].name == "." || found[dots].name == "..")) ++dots;
  Require(std::is_sorted(found.begin() + static_cast<std::ptrdiff_t>(dots), found.end(),
                         [](const DosEntry& a, const DosEntry& b) { return a.name < b.name; }),
          "a search gives the dot entries first, then names in ascending order");
  for (std::size_t i = 0; i < found.size(); ++i) {
    const DosEntry& entry = found[i];
    if (i >= dots) Require(IsValidDosName(entry.name), "a search gives valid DOS names");
    const bool directory = entry.attribute == kAttributeDirectory;
    Require(directory || (entry.attribute & ~kAttributeReadOnly) == kAttributeArchive,
            "an entry is a directory (16) or a file (32, plus 1 when read-only)");
    Require(!directory || (mask & kAttributeDirectory) != 0, "directories come only when the mask holds 16");
  }
}

void CheckCurrentDirectory(const DosDisk& disk) {
  const std::optional<std::string> current = disk.CurrentDirectory(0);
  Require(current.has_value() && disk.CurrentDirectory(3) == current, "drive C, the current drive, has a directory");
  Require(!disk.CurrentDirectory(1).has_value(), "drive A does not exist");
  Require(current->empty() || (current->front() != '\\' && current->back() != '\\' &&
                               current->find("\\\\") == std::string::npos),
          "the current directory is names joined by '\\', with no leading one");
}

void CheckContained(const testing::TempRoot& root) {
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(root.path().parent_path())) {
    Require(entry.path().filename() == "root", "nothing appears beside the root");
    ++entries;
  }
  Require(entries == 1, "the root is still there");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  testing::TempRoot root;
  const int placed = input.Byte() & 7;
  for (int i = 0; i < placed; ++i) {
    const std::uint8_t kind = input.Byte();
    std::string name = Text(input);
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\0', '_');
    if (name.empty() || name == "." || name == ".." || fs::exists(root / name)) continue;
    if (kind & 1) {
      fs::create_directory(root / name);
    } else {
      std::ofstream(root / name) << "data";
    }
    if (kind & 2) fs::permissions(root / name, fs::perms::owner_write, fs::perm_options::remove);
  }
  CheckNames(HostNames(root.path()), input.left());

  auto disk = std::make_unique<DosDisk>(root.path());
  while (!input.empty()) {
    const std::uint8_t operation = input.Byte();
    const std::string path = Text(input);
    CheckPathPieces(path);
    try {
      switch (operation & 7) {
        case 0: CheckSearch(*disk, path, static_cast<std::uint8_t>(operation >> 2)); break;
        case 1: disk->Create(path, RecordSize::Byte).Close(); break;
        case 2: disk->Open(path, RecordSize::Block).Close(); break;
        case 3: disk->Erase(path); break;
        case 4: disk->ChangeDirectory(path); break;
        case 5: disk->MakeDirectory(path); break;
        case 6: disk->RemoveDirectory(path); break;
        default: CheckSearch(*disk, path + "\\*.*", kSearchEveryKind); break;
      }
    } catch (const FileError& error) {
      CheckFileErrorCode(error.code());
    }
    CheckCurrentDirectory(*disk);
    CheckContained(root);
  }
  return 0;
}
