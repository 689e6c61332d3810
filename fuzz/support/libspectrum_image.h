// libspectrum as the judge of a snapshot reader: the 48K that it reads from a
// snapshot file, when it takes the file for a 48K machine's.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "support/snapshot_load.h"

namespace nibblewire::fuzz {

enum class SnapshotKind { Sna, Z80 };

// The RAM from address 16384 up, or nothing when libspectrum refuses the file
// or reads it as another machine's.
std::optional<DeliveredImage> LibspectrumImage(std::span<const std::uint8_t> file, SnapshotKind kind);

// Requires the image our reader delivered to equal libspectrum's in every
// byte from the end of the RestartStub on, when libspectrum reads the file.
void CheckAgainstLibspectrum(std::span<const std::uint8_t> file, SnapshotKind kind, const DeliveredImage& ours,
                             std::size_t stub_length);

}  // namespace nibblewire::fuzz
