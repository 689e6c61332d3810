// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/support/libspectrum_image.h"

#include <libspectrum.h>

#include <algorithm>
#include <cstdarg>

#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/z80_page_blocks.h"

// libspectrum 1.5.0 leaks a little on some malformed files; a leak of ours
// is still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libspectrum.so\n"; }

namespace nibblewire::fuzz {
namespace {

// The fuzzer feeds it malformed files on purpose: its complaints are expected.
libspectrum_error Quiet(libspectrum_error error, const char*, va_list) { return error; }

// libspectrum unpacks a file that looks gzip-, bzip2- or zip-compressed
// before it reads it, which no snapshot reader of ours does: such a file is
// no judgement of the reader, only a way to exhaust memory.
bool LooksCompressed(std::span<const std::uint8_t> file) {
  libspectrum_id_t type = LIBSPECTRUM_ID_UNKNOWN;
  libspectrum_class_t file_class = LIBSPECTRUM_CLASS_UNKNOWN;
  return libspectrum_identify_file_raw(&type, nullptr, file.data(), file.size()) == LIBSPECTRUM_ERROR_NONE &&
         libspectrum_identify_class(&file_class, type) == LIBSPECTRUM_ERROR_NONE &&
         file_class == LIBSPECTRUM_CLASS_COMPRESSED;
}

// libspectrum 1.5.0 reads a Z80 file past its end in three ways, and such
// files are not shown to it: it reads the header whatever the file's length
// (bytes 0-29, and for version 2 and 3 as far as byte 86, the last of a
// 55-byte additional header); it reads a block's 3-byte header however few
// bytes are left; and it copies 16K out of every compressed page block,
// however few bytes its data decode to. No file shorter than the header
// it reads holds a 48K image, to it or to us.
bool ReadsPastItsEnd(std::span<const std::uint8_t> file) {
  if (file.size() < 30) return true;
  if (file[6] != 0 || file[7] != 0) return false;  // version 1: one stream, read within the file
  if (file.size() < 87) return true;
  const Z80PageWalk walk = WalkZ80Pages(file);
  return walk.header_cut_off ||
         std::ranges::any_of(walk.decoded, [](std::size_t length) { return length < 0x4000; });
}

}  // namespace

LibspectrumReading LibspectrumRead(std::span<const std::uint8_t> file, SnapshotKind kind) {
  libspectrum_error_function = Quiet;
  LibspectrumReading reading;
  if (LooksCompressed(file)) {
    reading.outcome = LibspectrumReading::Outcome::Packed;
    return reading;
  }
  if (kind == SnapshotKind::Z80 && ReadsPastItsEnd(file)) {
    reading.outcome = LibspectrumReading::Outcome::Unsafe;
    return reading;
  }
  libspectrum_snap* snap = libspectrum_snap_alloc();
  const libspectrum_id_t id = kind == SnapshotKind::Sna ? LIBSPECTRUM_ID_SNAPSHOT_SNA : LIBSPECTRUM_ID_SNAPSHOT_Z80;
  if (libspectrum_snap_read(snap, file.data(), file.size(), id, nullptr) != LIBSPECTRUM_ERROR_NONE) {
    reading.outcome = LibspectrumReading::Outcome::Refused;
  } else if (libspectrum_snap_machine(snap) != LIBSPECTRUM_MACHINE_48) {
    reading.outcome = LibspectrumReading::Outcome::AnotherMachine;
  } else {
    reading.outcome = LibspectrumReading::Outcome::Image;
    // Pages 5, 2 and 0 hold 0x4000, 0x8000 and 0xC000.
    const int pages[3] = {5, 2, 0};
    for (int slot = 0; slot < 3; ++slot) {
      const libspectrum_byte* page = libspectrum_snap_pages(snap, pages[slot]);
      if (page == nullptr) {
        reading.outcome = LibspectrumReading::Outcome::AnotherMachine;
        break;
      }
      std::copy_n(page, 0x4000, reading.image.begin() + slot * 0x4000);
    }
  }
  libspectrum_snap_free(snap);
  return reading;
}

std::optional<DeliveredImage> LibspectrumImage(std::span<const std::uint8_t> file, SnapshotKind kind) {
  const LibspectrumReading reading = LibspectrumRead(file, kind);
  if (reading.outcome != LibspectrumReading::Outcome::Image) return std::nullopt;
  return reading.image;
}

void CheckAgainstLibspectrum(std::span<const std::uint8_t> file, SnapshotKind kind, const DeliveredImage& ours,
                             std::size_t stub_length) {
  const std::optional<DeliveredImage> theirs = LibspectrumImage(file, kind);
  if (!theirs) return;
  Require(std::equal(ours.begin() + static_cast<std::ptrdiff_t>(stub_length), ours.end(),
                     theirs->begin() + static_cast<std::ptrdiff_t>(stub_length)),
          "the delivered image is the one libspectrum reads from the file");
}

}  // namespace nibblewire::fuzz
