// SPDX-License-Identifier: GPL-3.0-or-later
// The D request: a catalogue of the current directory as Spectrum text. The
// files that match the mask the Spectrum sends come first (the current image
// in inverse), then a footer that names the directory and the mask, then the
// subdirectories, and the end bytes 0x0D 0x80. Each entry goes out the moment
// it is formed: the listing is never held whole.
//
// Two layouts: the mask "*.*" gives the full names, two to a Spectrum line
// through the PRINT comma; every other mask gives base names right-aligned in
// three columns of 11 + 11 + 10 characters, ENTER after the third.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nibblewire {

struct ServerState;

// The mask of a listing when the Spectrum sends none.
inline constexpr std::string_view kDefaultCatalogueMask = "*.TAP";
// The one mask that selects the full-name layout, compared exactly.
inline constexpr std::string_view kFullNameMask = "*.*";

// D: receives the mask upper-cased and sends the whole listing.
void ListCatalogue(ServerState& state);

std::string FormatCatalogueEntry(std::string_view name, std::string_view mask, std::int16_t& column,
                                 std::string_view current_name);

// The footer: "NO FILES FOUND" when no file matched, ENTER, ENTER, then the
// directory line "C:\TAPES\*.TAP" and ENTER, from the drive number (0 for
// the platform's current drive), the directory as the platform reports it
// below the root (nothing for a drive that does not exist) and the mask. A
// footer longer than a text is cut when sent, and loses its last ENTER.
std::string FormatCatalogueFooter(bool any_files, std::int16_t drive, const std::optional<std::string>& directory,
                                  std::string_view mask);

// One subdirectory line: the name right-aligned to end in column 13, then
// three blanks, half a Spectrum line in all for an 8.3 name.
std::string FormatSubdirectoryEntry(std::string_view name);

}  // namespace nibblewire
