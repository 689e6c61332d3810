// SPDX-License-Identifier: GPL-3.0-or-later
// libspectrum as the judge of a snapshot reader: the 48K that it reads from a
// snapshot file, when it takes the file for a 48K machine's.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace nibblewire::fuzz {

// The 48K from address 16384, as blocks 4 and 5 carry it.
using DeliveredImage = std::array<std::uint8_t, 49152>;

enum class SnapshotKind { Sna, Z80 };

// What libspectrum makes of a file.
struct LibspectrumReading {
  enum class Outcome {
    Image,           // a 48K machine's snapshot: the image holds its RAM
    Refused,         // not a snapshot of this kind to libspectrum
    AnotherMachine,  // a snapshot of a 16K, 128K or other machine
    Packed,          // gzip-, bzip2- or zip-like, which it would unpack first
    Unsafe,          // a Z80 file that libspectrum 1.5.0 would read past its end
  };
  Outcome outcome = Outcome::Refused;
  DeliveredImage image{};
};
LibspectrumReading LibspectrumRead(std::span<const std::uint8_t> file, SnapshotKind kind);

// The RAM from address 16384 up, or nothing when libspectrum gives no image.
std::optional<DeliveredImage> LibspectrumImage(std::span<const std::uint8_t> file, SnapshotKind kind);

// Requires the image our reader delivered to equal libspectrum's in every
// byte from the end of the RestartStub on, when libspectrum reads the file.
void CheckAgainstLibspectrum(std::span<const std::uint8_t> file, SnapshotKind kind, const DeliveredImage& ours,
                             std::size_t stub_length);

}  // namespace nibblewire::fuzz
