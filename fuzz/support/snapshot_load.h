// SPDX-License-Identifier: GPL-3.0-or-later
// L on a snapshot in a fuzz run: the Spectrum's side of the five-block
// delivery scripted in full, and what came checked against the only two
// outcomes there are: the loader marked bad (blocks 1 and 2, 44 bytes, the
// last of them 76) with the rest of the script left undone, or all five blocks
// (49,219 bytes) with the image in blocks 4 and 5.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_server.h"
#include "fuzz/support/libspectrum_image.h"

namespace nibblewire::fuzz {

inline constexpr std::size_t kLoadableDeliveryBytes = 49219;
inline constexpr std::size_t kRefusedDeliveryBytes = 44;

// Serves one L with the delivery scripted; the CurrentTape must be a
// snapshot. Nothing when the loader came marked bad.
std::optional<DeliveredImage> LoadSnapshot(FuzzServer& server);

// The file as host_name in a fresh root, chosen with O and loaded twice: the
// second L must deliver what the first did, since every L reads the file
// from its beginning. The image, or nothing when the loader came marked bad.
std::optional<DeliveredImage> LoadSnapshotFileTwice(const std::vector<std::uint8_t>& file,
                                                    const std::string& host_name);

}  // namespace nibblewire::fuzz
