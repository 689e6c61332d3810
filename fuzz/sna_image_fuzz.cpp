// SPDX-License-Identifier: GPL-3.0-or-later
// Any file as an SNA snapshot, built in memory as the reader builds it once
// the file is loaded: the same refusal and image from two builds over
// different earlier buffers, no byte written outside the image (none at all
// when refused), and libspectrum's judgement in both directions with every
// intended difference named (support/image_build.cpp).
#include <cstddef>
#include <cstdint>

#include "fuzz/support/image_build.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nibblewire::fuzz::CheckImageBuild({data, size}, nibblewire::fuzz::SnapshotKind::Sna);
  return 0;
}
