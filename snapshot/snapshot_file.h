// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a snapshot file, the CurrentTape, into the TransferBuffer from
// index 0, in one read through the CurrentTape's own file, opened anew when
// its name no longer reaches it.
#pragma once
#include <cstdint>

#include "dos/file_error.h"

namespace nibblewire {

class DosFile;
struct ServerState;

// The CurrentTape's file as its name reaches it now, positioned at 0: the
// open file itself while the name still reaches it (a file changed in place
// reads as it now is), else the file the name reaches opened anew in its
// place, which fails as any open does when the name reaches none.
DosFile& CurrentSnapshotFile(ServerState& state, CallSite where = CallSite::current());

// At most this many bytes of a file are loaded: 10 short of the buffer.
inline constexpr std::int32_t kSnapshotLoadLimit = 49990;

// Takes the current file at its start, loads it and returns the count of
// loaded bytes: the file size capped at 49990. Index k of the TransferBuffer
// then holds the file's byte k for every k below the count; the current file
// stays open, positioned at the count.
std::int32_t LoadSnapshotFile(ServerState& state);
// The same, and file_size is the file's size in bytes, uncapped.
std::int32_t LoadSnapshotFile(ServerState& state, std::int32_t& file_size);

}  // namespace nibblewire
