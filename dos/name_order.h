// SPDX-License-Identifier: GPL-3.0-or-later
// The byte order of a folder's names, the order that aliases are given in
// and that searches hand entries out in. Both sorts compare eight bytes of
// a name at a time as one integer, and no name holds a zero byte, so a
// shorter name comes before every longer one it begins.
#pragma once
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "dos/dos_names.h"
#include "host/host_file_system.h"

namespace nibblewire {

// Up to eight bytes of a name from byte at on, in memory order, zeros past
// its end.
inline std::uint64_t NameWordAt(std::string_view name, std::size_t at) {
  std::uint64_t word = 0;
  if (at + 8 <= name.size()) {
    std::memcpy(&word, name.data() + at, 8);
  } else if (at < name.size()) {
    std::memcpy(&word, name.data() + at, name.size() - at);
  }
  return word;
}

// The host's entries in ascending byte order of their names (which are
// distinct), their names side by side in that order in one new text, and
// the host's text given up. A folder too big for the processor's caches is
// first spread by one byte of its names at a time into buckets, each with
// its names' text beside it, until every bucket fits; so no pass reads
// names at random across the whole folder, and a folder of 200,000 costs
// about twice one of 100,000.
HostDirectoryEntries SortedByName(HostDirectoryEntries listed);

// Places 0..names.size()-1 in ascending byte order of the names, 8.3 names
// (distinct) as the listing gives them.
std::vector<std::uint32_t> OrderByName(std::span<const ShortDosName> names);

}  // namespace nibblewire
