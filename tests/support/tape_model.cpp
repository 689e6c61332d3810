// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/tape_model.h"

#include <algorithm>

namespace nibblewire::testing {
namespace {

// Predicts the bytes that a load puts on the link, from a tape image and a read head. A load reads
// the length and flag at the head, appends the run of stored bytes and filler, and then moves the
// head by the block's length, whatever count was asked for.
constexpr std::int64_t kRecord = 128;
constexpr std::int64_t kMostRecords = 390;  // one bulk read fills the TransferBuffer no further
constexpr std::uint8_t kEmptyTapeFlag = 233;

}  // namespace

void AppendSentRun(const std::vector<std::uint8_t>& image, std::int64_t& at, std::int64_t end, std::int64_t count,
                   std::vector<std::uint8_t>& sent) {
  const std::int64_t from_file = std::min(count, std::max<std::int64_t>(end - at, 0));
  if (from_file >= kRecord) {
    const std::int64_t skipped = at % kRecord;
    // With at = 100 and 200 bytes wanted, skipped is 100 and 300 / 128 gives 2 records, so bulk is
    // 156 and at lands on 256, a record boundary.
    const std::int64_t records = std::min((from_file + skipped) / kRecord, kMostRecords);
    const std::int64_t bulk = records * kRecord - skipped;
    sent.insert(sent.end(), image.begin() + at, image.begin() + at + bulk);
    at += bulk;
    count -= bulk;
  }
  // The file's bytes from the head on, then filler: each byte its place in
  // the run, modulo 256.
  const std::int64_t rest = std::max<std::int64_t>(std::min(count, end - at), 0);
  // The head may lie past the end of the image, where rest is 0 and an iterator must not be
  // formed.
  if (rest > 0) {
    sent.insert(sent.end(), image.begin() + at, image.begin() + at + rest);
    at += rest;
  }
  std::size_t out = sent.size();
  sent.resize(out + static_cast<std::size_t>(std::max<std::int64_t>(count - rest, 0)));
  // With 3 stored bytes left and 5 wanted, the filler is 4, 5.
  for (std::int64_t i = rest + 1; i <= count; ++i) sent[out++] = static_cast<std::uint8_t>(i % 256);
}

std::optional<std::vector<std::uint8_t>> TapeModel::Load(std::uint16_t wanted) {
  const auto size = static_cast<std::int32_t>(image.size());
  std::uint8_t flag = kEmptyTapeFlag;
  std::int32_t length_less_two = 0;
  if (head >= size) head = 0;
  if (head < size) {
    if (head + 3 > size) return std::nullopt;
    length_less_two = image[head] + 256 * image[head + 1] - 2;
    flag = image[head + 2];
    head += 3;
  }
  // The head is already past the flag, so the data and the checksum remain: N = 3 moves it 2
  // further.
  std::int32_t next = head + length_less_two + 1;
  std::vector<std::uint8_t> sent = {flag};
  std::int64_t at = head;
  AppendSentRun(image, at, size, std::int32_t{wanted} + 1, sent);
  if (next >= size) next = 0;
  head = next;
  return sent;
}

}  // namespace nibblewire::testing
