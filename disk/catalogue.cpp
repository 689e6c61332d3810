// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/catalogue.h"

#include <optional>

#include "dos/dos_disk.h"
#include "link/request_framing.h"
#include "state/server_state.h"

namespace nibblewire {
namespace {

// Spectrum control codes of the listing.
constexpr std::string_view kInverseOn("\x14\x01", 2);   // INVERSE 1
constexpr std::string_view kInverseOff("\x14\x00", 2);  // INVERSE 0
constexpr std::string_view kPrintComma = "\x06";        // on to the next half of the line
constexpr std::string_view kEnter = "\x0D";
constexpr std::string_view kEndOfListing = "\x0D\x80";  // ENTER, then the end byte

// Width of the right-aligned field of the three-column layout: an 8-character
// base name and ". " fill it exactly.
constexpr std::size_t kFieldWidth = 10;
// Subdirectory names end in column 13, then three blanks: half a Spectrum line.
constexpr std::size_t kSubdirectoryNameEnd = 13;
constexpr std::string_view kSubdirectoryTail = "   ";
constexpr std::string_view kNoFilesFound = "NO FILES FOUND";
constexpr int kEntriesPerLine = 3;
// The drive letter of drive number n is the character n + 64 (A for 1).
constexpr int kDriveLetterBase = 64;
// The platform's current drive, which drive number 0 stands for: drive C is
// its only drive and so always the current one.
constexpr char kPlatformCurrentDrive = 'C';

char DriveLetter(std::int16_t drive) {
  if (drive == 0) return kPlatformCurrentDrive;
  return static_cast<char>(drive + kDriveLetterBase);
}

// The search for a mask, in the current directory of the drive it names: a
// drive-relative mask ("C:*.TAP") keeps its drive ahead of the ".\".
std::string PatternOfMask(std::string_view mask) {
  const std::size_t drive_length = mask.size() >= 2 && mask[1] == ':' ? 2 : 0;
  std::string pattern(mask.substr(0, drive_length));
  AppendText(pattern, ".\\");
  AppendText(pattern, mask.substr(drive_length));
  return pattern;
}

// The text of one file entry, appended to text or returned. column counts the entries already on the
// current three-column line (0, 1 or 2) and is moved on; in the full-name
// layout it stays 1. The entry whose name equals current_name exactly, case
// included, is marked in inverse. At most 17 characters for an 8.3 name.
void AppendCatalogueEntry(std::string& text, std::string_view name, std::string_view mask, std::int16_t& column,
                          std::string_view current_name) {
  const bool full_names = mask == kFullNameMask;
  const bool current = name == current_name;
  if (current) AppendText(text, kInverseOn);
  if (full_names) {
    AppendText(text, name);
  } else {
    const std::string_view base = name.substr(0, name.find('.'));
    if (base.size() + 2 < kFieldWidth) text.append(kFieldWidth - base.size() - 2, ' ');
    AppendText(text, base);
    AppendText(text, ". ");
  }
  if (current) AppendText(text, kInverseOff);

  ++column;
  if (full_names) {
    AppendText(text, kPrintComma);
    column = 1;
  }
  if (column == kEntriesPerLine) {
    column = 0;
  } else if (!full_names) {
    AppendText(text, " ");
  }
  if (column == 0) AppendText(text, kEnter);
}

}  // namespace

std::string FormatSubdirectoryEntry(std::string_view name) {
  std::string text;
  if (name.size() < kSubdirectoryNameEnd) text.assign(kSubdirectoryNameEnd - name.size(), ' ');
  AppendText(text, name);
  AppendText(text, kSubdirectoryTail);
  return text;
}

// The platform reports a directory as the drive letter, ':' and '\' and the
// path below the root, so the root gives two backslashes in a row, and a
// drive that does not exist (no path at all) reads like an empty root.
std::string FormatCatalogueFooter(bool any_files, std::int16_t drive, const std::optional<std::string>& directory,
                                  std::string_view mask) {
  std::string text;
  if (!any_files) AppendText(text, kNoFilesFound);
  AppendText(text, kEnter);
  AppendText(text, kEnter);
  const char drive_prefix[] = {DriveLetter(drive), ':', '\\'};
  AppendText(text, std::string_view(drive_prefix, sizeof drive_prefix));
  if (directory) AppendText(text, *directory);
  AppendText(text, "\\");
  AppendText(text, mask);
  AppendText(text, kEnter);
  return text;
}

std::string FormatCatalogueEntry(std::string_view name, std::string_view mask, std::int16_t& column,
                                 std::string_view current_name) {
  std::string text;
  AppendCatalogueEntry(text, name, mask, column, current_name);
  return text;
}

void ListCatalogue(ServerState& state) {
  std::int16_t column = 0;
  std::string mask;
  ReceiveText(state.port, mask, LetterCase::UpperCase);
  if (mask.empty()) mask = std::string(kDefaultCatalogueMask);
  state.note.text = mask;

  bool any_files = false;
  DosSearch files;
  // One buffer takes each entry in turn, so that an entry costs no allocation.
  std::string text;
  // The listing shows names alone, so no search asks for the read-only bit.
  for (auto entry = state.disk.FindFirst(PatternOfMask(mask), kSearchAllButDirectories, files,
                                         AttributeDetail::KindOnly);
       entry;
       entry = state.disk.FindNext(files)) {
    text.clear();
    AppendCatalogueEntry(text, entry->name, mask, column, state.CurrentTape.name);
    SendText(state.port, text);
    any_files = true;
  }

  const auto platform_drive = static_cast<std::uint8_t>(state.CurrentDrive);  // its low byte alone
  SendText(state.port, FormatCatalogueFooter(any_files, state.CurrentDrive,
                                    state.disk.CurrentDirectory(platform_drive), mask));

  // Only entries of attribute 16 exactly are listed as subdirectories.
  DosSearch subdirectories;
  for (auto entry = state.disk.FindFirstSubdirectory(".\\*.*", subdirectories); entry;
       entry = state.disk.FindNext(subdirectories)) {
    if (entry->attribute == kAttributeDirectory) SendText(state.port, FormatSubdirectoryEntry(entry->name));
  }

  SendText(state.port, kEndOfListing);
}

}  // namespace nibblewire
