// SPDX-License-Identifier: GPL-3.0-or-later
// LoadSnapshotFile puts a file's bytes at their offsets in the TransferBuffer
// for every size around the record and load limits, from the file's start
// wherever its read head was, and leaves the current file at the count.
#include "snapshot/snapshot_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/snapshot/snapshot_test_fixtures.h"

namespace nibblewire {
namespace {

using testing::Bytes;

TEST(LoadSnapshotFile, LoadsEveryByteUpToTheLimitAndNoFurther) {
  struct Case {
    std::size_t size;
    std::int32_t count;
  };
  const Case cases[] = {
      {0, 0},          {1, 1},          {127, 127},      // singles only
      {128, 128},      {49179, 49179},  {49919, 49919},  // records, then up to 127 singles
      {49920, 49920},  {49989, 49989},  {49990, 49990},  // 390 records, then up to 70 singles
      {49991, 49990},  {65536, 49990},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    testing::SnapshotBench bench;
    Bytes file(c.size);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i ^ (i >> 7));
    bench.UseFile("GAME.SNA", file);
    ServerState& state = bench.state();
    state.TransferBuffer.fill(0xC3);
    if (c.size > 3) state.CurrentTape.file.Seek(3);  // the read head moves nothing
    EXPECT_EQ(LoadSnapshotFile(state), c.count);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + c.count, state.TransferBuffer.begin()));
    EXPECT_TRUE(std::all_of(state.TransferBuffer.begin() + c.count, state.TransferBuffer.end(),
                            [](std::uint8_t b) { return b == 0xC3; }));
    EXPECT_EQ(state.CurrentTape.file.Position(), c.count);
  }
}

}  // namespace
}  // namespace nibblewire
