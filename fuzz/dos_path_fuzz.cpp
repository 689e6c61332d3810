// SPDX-License-Identifier: GPL-3.0-or-later
// The DOS layer over a root in memory holding entries of any host names:
// whatever path or pattern comes, every access in the host's log lies below
// the root, each file and directory service fails only with a DOS number for
// a refusal, and the current directory stays a path of names below the root; each search gives dot entries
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
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos_disk.h"
#include "dos/dos_match.h"
#include "dos/dos_names.h"
#include "dos/dos_path.h"
#include "dos/file_error.h"
#include "fuzz/support/dos_name_checks.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/fuzz_server.h"
#include "tests/support/memory_file_system.h"

using namespace nibblewire;
using namespace nibblewire::fuzz;

namespace {

std::string Text(FuzzInput& input) {
  const std::vector<std::uint8_t> bytes = input.Bytes(input.Byte());
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> HostNames(const MemoryFileSystem& host) {
  std::vector<std::string> names;
  for (std::string& name : host.Names("")) {
    if (name[0] != '.') names.push_back(std::move(name));
  }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  MemoryFileSystem host;
  const int placed = input.Byte() & 7;
  for (int i = 0; i < placed; ++i) {
    const std::uint8_t kind = input.Byte();
    std::string name = Text(input);
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\0', '_');
    if (name.empty() || name == "." || name == ".." || host.Has(name)) continue;
    if (kind & 1) {
      host.AddDirectory(name);
    } else {
      host.AddFile(name, {'d', 'a', 't', 'a'});
    }
    if (kind & 2) host.SetPermissions(name, 0400);
  }
  CheckNames(HostNames(host), input.left());

  auto disk = std::make_unique<DosDisk>(host);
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
    CheckAccessesBelowRoot(host);
  }
  return 0;
}
