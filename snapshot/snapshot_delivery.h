// SPDX-License-Identifier: GPL-3.0-or-later
// The delivery of a 48K snapshot as five ordinary tape blocks, which the
// Spectrum's own tape loader takes one after another: the header of a BASIC
// program "loader", its one line LOAD "" SCREEN$ : RANDOMIZE USR 16384, the
// header of the screen, the screen with the RestartStub in its first bytes,
// and the rest of RAM, which the stub loads itself. Blocks 1 to 3 come from
// the fixed LoaderTemplate, blocks 4 and 5 straight from the TransferBuffer.
// Talks to the Spectrum only through link/.
#pragma once
#include <cstdint>
#include <span>

#include "port/port.h"
#include "snapshot/memory_image.h"
#include "snapshot/snapshot_refusal.h"

namespace nibblewire {

// Whether the image may go out. A snapshot that cannot be loaded gets the
// loader only, with a wrong checksum, so that the Spectrum rejects it.
enum class Loadable : std::uint8_t { Yes, No };

// Any refusal makes the image one that may not go out.
constexpr Loadable LoadableUnless(const ImageRefusal& refusal) { return refusal ? Loadable::No : Loadable::Yes; }

inline constexpr std::size_t kLoaderTemplateLength = 72;
inline constexpr std::uint8_t kBadLoaderChecksum = 76;

// Blocks 1 to 3 as TapeBlocks (length fields 19, 25, 19), then the length
// field of block 4 (6914) and the flag 255 of blocks 4 and 5. The same for
// every delivery: a delivery of an unloadable snapshot changes only the
// checksum byte it sends, never the template.
std::span<const std::uint8_t, kLoaderTemplateLength> LoaderTemplate();

// Answers the L that asked for block 1, then serves the four requests that
// follow, taking their letters as data and ignoring them, as it ignores the
// lengths the Spectrum asks for. With Loadable::No only blocks 1 and 2 go
// out, block 2 with the checksum 76. Reads indices 256 to 49407 only.
void DeliverSnapshot(Port& port, ConstTransferSpan buffer, Loadable loadable);

}  // namespace nibblewire
