// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of the DOS layer's pure pieces, as the fuzz targets check them on
// any text: SplitDosPath gives components free of separators, FoldDots never
// climbs above the root, SentName gives a name it would give again,
// AssignDosNames gives every entry a valid DOS name of its own, and the 8.3
// matcher finds a name by itself, by "*.*", by "*" exactly when it has no
// extension, and with any of its characters made '?'.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace nibblewire::fuzz {

// The pieces of a path as the Spectrum may send it.
void CheckPathPieces(const std::string& text);

// The DOS names of one directory's host names (distinct, none empty, none
// beginning with '.', none holding '/' or a byte 0); position picks the
// character of each name that a '?' stands in for.
void CheckNames(const std::vector<std::string>& host_names, std::size_t position);

}  // namespace nibblewire::fuzz
