// SPDX-License-Identifier: GPL-3.0-or-later
// A snapshot file's MemoryImage built in memory, as the readers build it once
// the file is loaded, and checked against what must hold of every build: two
// builds of one file over buffers of different earlier contents give the same
// refusal and the same image; a refused build writes no byte; a loadable one
// writes no byte outside the image. Then libspectrum, the reference reader,
// judges the outcome in both directions: every image we send is the one it
// reads, and every 48K file it reads we send, except where a difference is
// intended, each of which is named here.
#pragma once
#include <cstdint>
#include <span>

#include "fuzz/support/libspectrum_image.h"
#include "snapshot/snapshot_refusal.h"

namespace nibblewire::fuzz {

// Builds and checks; the refusal, or nothing when the image may go out.
ImageRefusal CheckImageBuild(std::span<const std::uint8_t> file, SnapshotKind kind);

}  // namespace nibblewire::fuzz
