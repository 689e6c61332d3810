#include "support/libspectrum_image.h"

#include <libspectrum.h>

#include <algorithm>
#include <cstdarg>

#include "support/fuzz_check.h"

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

}  // namespace

std::optional<DeliveredImage> LibspectrumImage(std::span<const std::uint8_t> file, SnapshotKind kind) {
  libspectrum_error_function = Quiet;
  if (LooksCompressed(file)) return std::nullopt;
  libspectrum_snap* snap = libspectrum_snap_alloc();
  const libspectrum_id_t id = kind == SnapshotKind::Sna ? LIBSPECTRUM_ID_SNAPSHOT_SNA : LIBSPECTRUM_ID_SNAPSHOT_Z80;
  std::optional<DeliveredImage> image;
  if (libspectrum_snap_read(snap, file.data(), file.size(), id, nullptr) == LIBSPECTRUM_ERROR_NONE &&
      libspectrum_snap_machine(snap) == LIBSPECTRUM_MACHINE_48) {
    // Pages 5, 2 and 0 hold 0x4000, 0x8000 and 0xC000.
    const int pages[3] = {5, 2, 0};
    image.emplace();
    for (int slot = 0; slot < 3; ++slot) {
      const libspectrum_byte* page = libspectrum_snap_pages(snap, pages[slot]);
      if (page == nullptr) {
        image.reset();
        break;
      }
      std::copy_n(page, 0x4000, image->begin() + slot * 0x4000);
    }
  }
  libspectrum_snap_free(snap);
  return image;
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
