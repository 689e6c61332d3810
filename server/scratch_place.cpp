// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/scratch_place.h"

#include <cctype>
#include <string_view>
#include <system_error>

#include "host/private_directory.h"

namespace nibblewire {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKeptPrefix = "SAVED-";
constexpr std::string_view kKeptExtension = ".TAP";
constexpr std::string_view kOwnScratchHostFile = "UNKNOWN";  // kOwnScratchFile as the host names it

std::string InDirectory(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || path.back() != '\\') path += '\\';
  path += name;
  return path;
}

std::string KeptName(int number) {
  return std::string(kKeptPrefix) + std::to_string(number) + std::string(kKeptExtension);
}

// n of a DOS name SAVED-<n>.TAP, 0 for any other.
int KeptNumber(std::string_view name) {
  if (!name.starts_with(kKeptPrefix) || !name.ends_with(kKeptExtension)) return 0;
  const std::string_view digits = name.substr(kKeptPrefix.size(), name.size() - kKeptPrefix.size() - kKeptExtension.size());
  if (digits.empty() || digits.size() > 6) return 0;
  int number = 0;
  for (const char digit : digits) {
    if (!std::isdigit(static_cast<unsigned char>(digit))) return 0;
    number = number * 10 + (digit - '0');
  }
  return number;
}

}  // namespace

ScratchPlace::ScratchPlace(DosDisk& served, const fs::path& asked, std::FILE* log) {
  const bool root_writable = served.MayWriteIn(kOwnScratchDirectory);
  if (!asked.empty()) {
    std::error_code error;
    const fs::file_status status = fs::status(asked, error);
    if (status.type() == fs::file_type::not_found) {
      fs::create_directory(asked, error);
    } else if (!error && status.type() != fs::file_type::directory) {
      throw ScratchUnavailable("cannot use " + asked.string() + " as the scratch directory: not a directory");
    }
    if (error) {
      throw ScratchUnavailable("cannot use " + asked.string() + " as the scratch directory: " + error.message());
    }
    directory_ = fs::absolute(asked, error);
  } else if (!root_writable && !served.MayWriteIn(kScratchDirectory)) {
    std::string reason;
    const fs::path base = PrivateDirectoryBase();
    directory_ = MakePrivateDirectory(base, "nibblewire", reason);
    if (!directory_) throw ScratchUnavailable("cannot make a scratch directory in " + base.string() + ": " + reason);
    made_private_ = true;
  }
  // A folder whose root the server may not write is served write-protected,
  // unless a TEMP there that it may write holds the scratch tape as before.
  if (!root_writable && directory_) {
    served.WriteProtect();
    std::fprintf(log,
                 "nibblewire: the served folder may not be written: served write-protected (S, E, MD, RD and O of "
                 "a new image end with error 150), the scratch tape in %s\n",
                 directory_->c_str());
  }
  if (directory_) disk_.emplace(*directory_);
}

ScratchPlace::~ScratchPlace() {
  if (!made_private_) return;
  disk_.reset();
  // Best effort: whatever stays is named by a line already, or empty litter
  // in a temporary directory.
  std::error_code error;
  const fs::path file = *directory_ / kOwnScratchHostFile;
  if (fs::is_regular_file(file, error) && fs::file_size(file, error) == 0) fs::remove(file, error);
  fs::remove(*directory_, error);
}

void ScratchPlace::Serve(ServerState& state) {
  if (!disk_) return;
  state.scratch_disk = &*disk_;
  state.scratch_directory = directory_->string();
}

void KeepScratchTape(ServerState& state) {
  const ScratchLocation scratch = LocateScratchTape(state);
  if (!scratch.disk.Finds(scratch.file, kSearchAllButDirectories)) return;
  DosFile file = scratch.disk.Open(scratch.file, RecordSize::Byte);
  const std::int32_t bytes = file.Size();
  file.Close();
  if (bytes == 0) return;

  int highest = 0;
  DosSearch search;
  for (auto entry = scratch.disk.FindFirst(InDirectory(scratch.directory, "SAVED-*.TAP"), kSearchAllButDirectories,
                                           search, AttributeDetail::KindOnly);
       entry; entry = scratch.disk.FindNext(search)) {
    highest = std::max(highest, KeptNumber(entry->name));
  }
  // Past 99 the names are longer than 8.3 and show as aliases: the search
  // did not see them, so each is looked up by its own name.
  int number = highest + 1;
  while (scratch.disk.Finds(InDirectory(scratch.directory, KeptName(number)), kSearchEveryKind)) ++number;
  scratch.disk.Rename(scratch.file, InDirectory(scratch.directory, KeptName(number)));

  const std::string shown = state.scratch_disk != nullptr ? state.scratch_directory + "/" + KeptName(number)
                                                           : "TEMP/" + KeptName(number) + " in the served folder";
  WriteServerLine(state, "the scratch tape held " + std::to_string(bytes) +
                             " bytes that S saved while no tape image was current: kept as " + shown);
}

}  // namespace nibblewire
