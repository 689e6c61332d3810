// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/support/image_build.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/z80_page_blocks.h"
#include "snapshot/memory_image.h"
#include "snapshot/restart_stub.h"
#include "snapshot/sna_image.h"
#include "snapshot/snapshot_file.h"
#include "snapshot/z80_image.h"

namespace nibblewire::fuzz {
namespace {

using Buffer = std::array<std::uint8_t, kTransferBufferSize>;
using Outcome = LibspectrumReading::Outcome;

// The TransferBuffer as LoadSnapshotFile leaves it: the loaded bytes from
// index 0, and behind them what an earlier transfer left (here one byte
// value throughout).
std::unique_ptr<Buffer> Loaded(std::span<const std::uint8_t> file, std::int32_t count, std::uint8_t earlier) {
  auto buffer = std::make_unique<Buffer>();
  buffer->fill(earlier);
  std::copy_n(file.begin(), count, buffer->begin());
  return buffer;
}

ImageRefusal Build(Buffer& buffer, SnapshotKind kind, std::int32_t count, std::int32_t file_size) {
  if (kind == SnapshotKind::Sna) return BuildSnaImage(buffer, count, file_size);
  // LoadZ80Image refuses a file that was not loaded whole before building.
  if (count != file_size) return SnapshotRefusal::TooLong;
  return BuildZ80Image(buffer, count);
}

// Whether the buffer holds what it held before the build from index from
// up to, not including, index to.
bool Unchanged(const Buffer& buffer, const Buffer& before, std::int32_t from, std::int32_t to) {
  return std::memcmp(&buffer[from], &before[from], static_cast<std::size_t>(to - from)) == 0;
}

std::uint16_t Word(std::span<const std::uint8_t> file, std::size_t at) {
  return static_cast<std::uint16_t>(file[at] | file[at + 1] << 8);
}

// Whether some stream of a Z80 file decodes to more than its part of the
// image: all of the 48K for version 1, each page's 16K for the blocks of
// version 2 and 3.
bool DecodesPastItsPart(std::span<const std::uint8_t> file) {
  if (file[6] != 0 || file[7] != 0) {
    const bool compressed = (file[12] & 0x20) != 0;
    if (file.size() < 34) return false;
    const std::span<const std::uint8_t> data = file.subspan(30, file.size() - 30 - (compressed ? 4 : 0));
    return (compressed ? Z80DecodedLength(data) : data.size()) > 0xC000;
  }
  const std::vector<std::size_t> decoded = WalkZ80Pages(file).decoded;
  return std::ranges::any_of(decoded, [](std::size_t length) { return length > 0x4000; });
}

// Why we send an image that libspectrum does not read, when that is intended.
std::optional<std::string_view> WeLoadTheyDoNot(std::span<const std::uint8_t> file, SnapshotKind kind,
                                                Outcome theirs) {
  if (theirs == Outcome::Packed) return "libspectrum unpacks a file that looks compressed; we read it as it is";
  if (kind == SnapshotKind::Sna) {
    if (file.size() > std::size_t{kSnaFileSize}) return "an SNA file longer than 49,179 bytes gives its first 49,179";
    return std::nullopt;
  }
  const bool version1 = file[6] != 0 || file[7] != 0;
  if (!version1) {
    const std::size_t additional = file[30] | std::size_t{file[31]} << 8;
    if (additional != 23 && additional != 54 && additional != 55) {
      return "the additional header's length is its low byte, whatever it holds";
    }
    if (theirs == Outcome::AnotherMachine && file[34] < 2 && (file[37] & 0x80) != 0) {
      return "a 48K file marked 16K by bit 7 of byte 37 goes out whole; a 16K program runs on a 48K machine";
    }
  }
  if (version1 && (file[12] & 0x20) != 0) {
    const std::array<std::uint8_t, 4> marker = {0x00, 0xED, 0xED, 0x00};
    if (!std::equal(marker.begin(), marker.end(), file.end() - 4)) {
      return "the end marker of compressed version 1 data is skipped unread";
    }
    // A run of no copies after a 0 (00, then ED ED 00 bb) reads as the end
    // marker to libspectrum, which ends the data at its first one.
    if (std::search(file.begin() + 30, file.end() - 4, marker.begin(), marker.end()) != file.end() - 4) {
      return "a run of no copies after a 0 byte, which libspectrum takes for the end marker";
    }
  }
  return std::nullopt;
}

// Why we refuse a file that libspectrum reads as a 48K snapshot, when that is
// intended.
std::optional<std::string_view> TheyLoadWeDoNot(std::span<const std::uint8_t> file, SnapshotKind kind,
                                                SnapshotRefusal refusal) {
  if (kind == SnapshotKind::Sna) {
    if (refusal == SnapshotRefusal::StackUnderStub && Word(file, 23) >= 0x4000) {
      return "an SNA stack below 0x4060 would give the stub's bytes as the PC";
    }
    return std::nullopt;
  }
  switch (refusal) {
    case SnapshotRefusal::NotInPlace: return "data that do not decode in place, as libspectrum's own buffer allows";
    case SnapshotRefusal::TooLong: return "a file longer than the 49,990 bytes that are loaded";
    case SnapshotRefusal::BytesAfterLastBlock: return "bytes after the third page block";
    case SnapshotRefusal::AnotherMachine:
      return "every hardware mode from 2 up is refused, 48K with an M.G.T. (version 3's mode 3) among them";
    case SnapshotRefusal::WrongDecodedLength:
      if (DecodesPastItsPart(file)) return "data that decode past their part of the image, which libspectrum cuts";
      return std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace

ImageRefusal CheckImageBuild(std::span<const std::uint8_t> file, SnapshotKind kind) {
  const auto file_size = static_cast<std::int32_t>(std::min<std::size_t>(file.size(), 1 << 30));
  const std::int32_t count = std::min(file_size, kSnapshotLoadLimit);
  const std::unique_ptr<Buffer> first = Loaded(file, count, 0x00);
  const std::unique_ptr<Buffer> second = Loaded(file, count, 0xFF);
  const std::unique_ptr<Buffer> first_before = std::make_unique<Buffer>(*first);
  const ImageRefusal refusal = Build(*first, kind, count, file_size);
  Require(Build(*second, kind, count, file_size) == refusal, "a second build of a file refuses it alike");
  const auto size = static_cast<std::int32_t>(kTransferBufferSize);
  if (refusal) {
    Require(Unchanged(*first, *first_before, 0, size), "a refused build writes no byte");
  } else {
    Require(Unchanged(*first, *first_before, 0, kImageFirst) && Unchanged(*first, *first_before, kImageLast + 1, size),
            "a build writes no byte outside the image");
    Require(Unchanged(*second, *first, kImageFirst, kImageLast + 1),
            "the image owes nothing to what the buffer held before");
  }

  const LibspectrumReading theirs = LibspectrumRead(file, kind);
  if (theirs.outcome == Outcome::Unsafe) return refusal;
  if (!refusal && theirs.outcome == Outcome::Image) {
    const std::int32_t stub = kind == SnapshotKind::Sna ? kReturnStubLength : kJumpStubLength;
    Require(std::equal(first->begin() + kImageFirst + stub, first->begin() + kImageLast + 1,
                       theirs.image.begin() + stub),
            "the image is the one libspectrum reads from the file");
  } else if (!refusal) {
    Require(WeLoadTheyDoNot(file, kind, theirs.outcome).has_value(),
            "a file we send is one libspectrum reads, or differs in a named way");
  } else if (theirs.outcome == Outcome::Image) {
    const bool named = TheyLoadWeDoNot(file, kind, *refusal).has_value();
    if (!named) std::fprintf(stderr, "refused as: %s\n", std::string(RefusalText(*refusal)).c_str());
    Require(named,
            "a file libspectrum reads as 48K is sent, or refused in a named way");
  }
  return refusal;
}

}  // namespace nibblewire::fuzz
