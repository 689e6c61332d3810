// SPDX-License-Identifier: GPL-3.0-or-later
// The DOS name of each host directory entry, and the DOS form of a name that
// the Spectrum sends.
//
// A host name that is a valid 8.3 name once upper-cased (a base of 1 to 8
// characters, then optionally '.' and an extension of 1 to 3, all of them
// valid DOS name characters) is shown upper-cased. When several host names
// upper-case to the same name, the one that is already upper-case keeps it,
// else the first in byte order; the others get aliases.
//
// Alias rule, for every other host name (long, with blanks, with several
// dots, with characters DOS refuses, or clashing in case only):
//   1. upper-case the name (ASCII letters only);
//   2. split it at its last dot: the part before is the base, the part after
//      the extension (no dot: all base, no extension);
//   3. in both, make every byte outside printable ASCII (128-255) a '_', and
//      drop every other character that is not a valid DOS name character:
//      blanks, dots, " * + , / : ; < = > ? [ \ ] | and bytes below 0x20 and
//      0x7F, so that an alias holds no wildcard and can be sent back as it is;
//   4. the alias is the first 6 characters of the base ("_" when none are
//      left), "~N", then '.' and the first 3 characters of the extension when
//      it has any; N = 1, 2, ... is the first number whose alias no other
//      entry of the directory has, the base giving up characters when "~N"
//      grows, so that it stays 8 long at most.
// Kept names are settled first, then aliases are given in ascending byte
// order of the host names, so a directory's content alone fixes every name:
// "Manic Miner (1983).tap" is MANICM~1.TAP, and "manic miner 2.tap" beside it
// is MANICM~2.TAP.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nibblewire {

inline constexpr std::size_t kBaseLength = 8;
inline constexpr std::size_t kExtensionLength = 3;

// Letters, digits, ! # $ % & ' ( ) - @ ^ _ ` { } ~ and the bytes 128-255.
bool IsDosNameCharacter(unsigned char c);
std::string UpperCaseAscii(std::string_view text);
// NAME.EXT or NAME in upper case, every character valid.
bool IsValidDosName(std::string_view name);

// A DOS name or alias held in place, without an allocation of its own.
struct ShortDosName {
  std::array<char, 15> text{};
  std::uint8_t length = 0;
  std::string_view view() const { return std::string_view(text.data(), length); }
};

// The DOS names of a directory's host names, given in ascending byte order
// without hidden dot-names, into dos_names in the same order (as many).
void AssignDosNames(std::span<const std::string_view> host_names, std::span<ShortDosName> dos_names);
std::vector<std::string> AssignDosNames(std::span<const std::string> host_names);

// A name component as the Spectrum sent it, in the form the disk looks up:
// upper-cased, trailing dots and blanks dropped ("game." is GAME). It reaches
// the entry of that DOS name or, as on long-name file systems, the entry of
// that host name without regard to case, so that a host name sent in full
// reaches its file whatever characters it holds ("x+y=z.tap", "[a].tap").
// Nothing for a name that cannot reach an entry: empty, beginning with a dot
// (the host hides it), or holding a wildcard. Bytes 128-255 stay as they are.
std::optional<std::string> SentName(std::string_view component);

// Whether a new file or directory may take a sent name: none of the
// characters DOS refuses in names (" * + , / : ; < = > ? [ \ ] |, bytes
// below 0x20 and 0x7F).
bool CanNameNewEntry(std::string_view sent_name);

}  // namespace nibblewire
