// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/directory_commands.h"

#include "dos/dos_disk.h"
#include "link/request_framing.h"
#include "state/server_state.h"

namespace nibblewire {
namespace {

constexpr std::size_t kVerbLength = 2;
constexpr std::string_view kChangeVerb = "CD";
constexpr std::string_view kMakeVerb = "MD";
constexpr std::string_view kRemoveVerb = "RD";
// Drive number n is named by the character n + 64 (A for 1); select disk
// counts from 0 for A.
constexpr int kDriveLetterBase = 64;
constexpr int kSelectDiskBase = 65;

// A directory exists when a search for everything in it finds anything: a
// subdirectory always holds its two dot entries, and a plain file or a
// missing path holds nothing.
bool DirectoryExists(DosDisk& disk, std::string_view path) {
  std::string pattern(path);
  AppendText(pattern, "\\*.*");
  return disk.Finds(pattern, kSearchEveryKind);
}

bool NamesDrive(std::string_view argument) { return argument.size() >= 2 && argument[1] == ':'; }

int CharacterCode(char c) { return static_cast<unsigned char>(c); }

void ChangeDirectoryCommand(ServerState& state, const std::string& argument) {
  // The drive number stands whether or not the directory is found.
  if (NamesDrive(argument)) {
    state.CurrentDrive = static_cast<std::int16_t>(CharacterCode(argument[0]) - kDriveLetterBase);
  }
  if (DirectoryExists(state.disk, argument)) {
    if (NamesDrive(argument)) {
      state.disk.SelectDisk(static_cast<std::uint8_t>(CharacterCode(argument[0]) - kSelectDiskBase));
    }
    // An empty argument changes nothing, and a drive alone keeps that
    // drive's current directory.
    const bool drive_alone = NamesDrive(argument) && argument.size() == 2;
    if (!argument.empty() && !drive_alone) state.disk.ChangeDirectory(argument);
  }
  MakeScratchTapeCurrent(state);
}

}  // namespace

std::string DirectoryCommandArgument(std::string_view text) {
  if (text.size() <= kVerbLength) return {};
  std::string_view rest = text.substr(kVerbLength);
  const std::size_t first = rest.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(rest.substr(first));
}

void RunDirectoryCommand(ServerState& state) {
  std::string previous_name = state.CurrentTape.name;
  ReceiveText(state.port, state.CurrentTape.name, LetterCase::UpperCase);
  const std::string text = state.CurrentTape.name;
  state.note.text = text;
  const std::string argument = DirectoryCommandArgument(text);
  const std::string_view verb = std::string_view(text).substr(0, kVerbLength);

  if (verb == kChangeVerb) {
    ChangeDirectoryCommand(state, argument);
    return;
  }
  if (verb == kMakeVerb) {
    if (!DirectoryExists(state.disk, argument)) state.disk.MakeDirectory(argument);
  } else if (verb == kRemoveVerb) {
    if (DirectoryExists(state.disk, argument)) state.disk.RemoveDirectory(argument);
  }
  // The file left open is still the previous image: its name comes back.
  state.CurrentTape.name = std::move(previous_name);
}

}  // namespace nibblewire
