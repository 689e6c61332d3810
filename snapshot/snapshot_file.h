// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a snapshot file, the CurrentTape, into the TransferBuffer from
// index 0, in one read through the CurrentTape's own file opened anew.
#pragma once
#include <cstdint>

namespace nibblewire {

struct ServerState;

// At most this many bytes of a file are loaded: 10 short of the buffer.
inline constexpr std::int32_t kSnapshotLoadLimit = 49990;

// Reopens the current file at its start, loads it and returns the count of
// loaded bytes: the file size capped at 49990. Index k of the TransferBuffer
// then holds the file's byte k for every k below the count; the current file
// stays open, positioned at the count.
std::int32_t LoadSnapshotFile(ServerState& state);
// The same, and file_size is the file's size in bytes, uncapped.
std::int32_t LoadSnapshotFile(ServerState& state, std::int32_t& file_size);

}  // namespace nibblewire
