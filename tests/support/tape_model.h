// SPDX-License-Identifier: GPL-3.0-or-later
// The tape as the block format says it plays, worked out byte by byte from
// the format alone: the reference that the loading tests and the tape
// loading fuzz target hold each L to. It knows the one thing of the server's
// reading that shows on the link: 128 bytes or more of the file are taken in
// whole records from the record that holds the head, so that the filler
// count starts afresh after them.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace nibblewire::testing {

// Appends count bytes of image from at on, up to end, then filler: whole
// records first when 128 or more bytes of the image are wanted (starting at
// the record that holds at, at most 390), after which the filler count
// starts afresh. Moves at past the bytes taken.
void AppendSentRun(const std::vector<std::uint8_t>& image, std::int64_t& at, std::int64_t end, std::int64_t count,
                   std::vector<std::uint8_t>& sent);

struct TapeModel {
  std::vector<std::uint8_t> image;
  std::int32_t head = 0;  // the read head: where the next block's length field lies

  // The bytes of one load that asks for wanted (D): the flag, then D + 1
  // bytes, stored ones from the head on and filler past the end; or nothing
  // when the load cannot read the block's length and flag (one or two bytes
  // left at the head), where the server ends with a short read. Moves the
  // head one block on, back to the first after the last.
  std::optional<std::vector<std::uint8_t>> Load(std::uint16_t wanted);
};

}  // namespace nibblewire::testing
