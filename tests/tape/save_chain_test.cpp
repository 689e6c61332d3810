// SPDX-License-Identifier: GPL-3.0-or-later
// Before S appends, the image's chain of blocks must end exactly at its end:
// a tail that a save cut short leaves (a .TAP block, a .TZX standard-speed
// block or header, its end missing) is cut back, with one line on stderr; a
// chain that a block of another kind breaks is left as it is and the block
// appended after it. The chain is followed once per image, and later saves
// read only the heads of blocks added since. A block whose checksum fails
// is not stored. The image is locked from before its end is found until its
// block is on the disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "server/command_loop.h"
#include "state/server_state.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/tap_builder.h"
#include "tests/support/tape_server.h"

namespace nibblewire::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

const Bytes kTzxHeader = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
const Bytes kHeld = TapBlock(0x00, PatternBytes(17, 1));    // 21 bytes
const Bytes kScreen = TapBlock(0xFF, PatternBytes(6912, 2));  // 6916 bytes
const Bytes kSaved = TapBlock(0xFF, {0x01, 0x02, 0x03});      // what each case saves

// A TAP block as a .TZX standard-speed block: ID 0x10, a pause of 1000 ms,
// then the block with its length.
Bytes Tzx(const Bytes& tap_block) { return Join({{0x10, 0xE8, 0x03}, tap_block}); }

void SaveTap(TapeServer& server, const Bytes& tap_block) {
  server.Save(static_cast<std::uint16_t>(tap_block.size() - 4), Slice(tap_block, 2, tap_block.size() - 2));
}

// The image as the case finds it, made current.
void OpenAsFound(TapeServer& server, const char* file, const Bytes& before) {
  server.root.WriteFile(file, before);
  server.Open(file);
}

// What the server writes on stderr while run runs.
std::string SaidWhile(const std::function<void()>& run) {
  ::testing::internal::CaptureStderr();
  run();
  return ::testing::internal::GetCapturedStderr();
}

TEST(SaveChain, TheImagesEndIsMendedOrLeftBeforeTheBlockIsAppended) {
  // A pure data block (ID 0x14) of 4096 bytes, of which 20 are there.
  const Bytes cut_pure_data = Join({{0x14, 0x57, 0x03, 0xAE, 0x06, 0x08, 0xE8, 0x03, 0x00, 0x10, 0x00},
                                    PatternBytes(20, 3)});
  struct Case {
    const char* name;
    const char* file;
    Bytes before, after;
    const char* said;  // what the line on stderr says; "" for no line
  };
  const Case cases[] = {
      {"TAP, whole", "GAME.TAP", kHeld, Join({kHeld, kSaved}), ""},
      {"TAP, cut in a block's bytes", "GAME.TAP", Join({kHeld, Slice(kScreen, 0, 107)}), Join({kHeld, kSaved}),
       "its last 107 bytes were cut off"},
      {"TAP, cut in a length field", "GAME.TAP", Join({kHeld, {0x02}}), Join({kHeld, kSaved}),
       "its last 1 bytes were cut off"},
      {"TAP, nothing but a cut block", "GAME.TAP", Slice(kScreen, 0, 3000), kSaved, "its last 3000 bytes"},
      {"TZX, whole", "GAME.TZX", Join({kTzxHeader, Tzx(kHeld)}), Join({kTzxHeader, Tzx(kHeld), Tzx(kSaved)}), ""},
      {"TZX, cut in a standard-speed block", "GAME.TZX", Join({kTzxHeader, Tzx(kHeld), Slice(Tzx(kScreen), 0, 300)}),
       Join({kTzxHeader, Tzx(kHeld), Tzx(kSaved)}), "its last 300 bytes were cut off"},
      {"TZX, cut in a block's head", "GAME.TZX", Join({kTzxHeader, Tzx(kHeld), {0x10, 0xE8}}),
       Join({kTzxHeader, Tzx(kHeld), Tzx(kSaved)}), "its last 2 bytes"},
      {"TZX, cut in its header", "GAME.TZX", Slice(kTzxHeader, 0, 5), Join({kTzxHeader, Tzx(kSaved)}),
       "its last 5 bytes"},
      {"TZX, broken by a block of another kind", "GAME.TZX", Join({kTzxHeader, Tzx(kHeld), cut_pure_data}),
       Join({kTzxHeader, Tzx(kHeld), cut_pure_data, Tzx(kSaved)}), "breaks at byte 34, before its end"},
      {"TZX, without its signature", "GAME.TZX", Join({{'N', 'O', 'T', ' ', 'A', ' ', 'T', 'Z', 'X', '!'}, kHeld}),
       Join({{'N', 'O', 'T', ' ', 'A', ' ', 'T', 'Z', 'X', '!'}, kHeld, Tzx(kSaved)}), "breaks at byte 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TapeServer server;
    OpenAsFound(server, c.file, c.before);
    const std::string said = SaidWhile([&] { SaveTap(server, kSaved); });
    EXPECT_TRUE(server.HostFile(c.file) == c.after) << "the image holds " << server.HostFile(c.file).size() << " bytes";
    if (*c.said == '\0') {
      EXPECT_THAT(said, IsEmpty());
    } else {
      EXPECT_THAT(said, HasSubstr(c.said));
      EXPECT_THAT(said, HasSubstr(c.file)) << "the line names the image";
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    // A broken chain is said once while the image stays current.
    EXPECT_THAT(SaidWhile([&] { SaveTap(server, kSaved); }), IsEmpty());
  }
}

// A chain of three blocks: the first save reads each head once, the next
// reads only the head of the block another server appended meanwhile, and
// the one after reads nothing.
TEST(SaveChain, LaterSavesReadOnlyTheHeadsOfBlocksAddedSince) {
  MemoryFileSystem host;
  const Bytes blocks = Join({kHeld, kScreen, kHeld});
  host.AddFile("GAME.TAP", blocks);
  TapeServer server(host);
  server.Open("game");
  auto reads = [&host] {
    std::vector<std::pair<std::int64_t, std::size_t>> found;
    for (const MemoryFileSystem::Access& access : host.log()) {
      if (access.operation == "read") found.emplace_back(access.offset, access.length);
    }
    host.ClearLog();
    return found;
  };
  host.ClearLog();
  SaveTap(server, kSaved);
  using Reads = std::vector<std::pair<std::int64_t, std::size_t>>;
  EXPECT_EQ(reads(), (Reads{{0, 2}, {21, 2}, {6937, 2}}));

  const HostResult<int> other = host.Open("GAME.TAP", HostOpen::Existing);  // another server's whole save
  ASSERT_TRUE(other.ok());
  const auto end = static_cast<std::int64_t>(blocks.size() + kSaved.size());
  host.WriteAt(other.value(), end, kHeld);
  host.Close(other.value());
  host.ClearLog();
  SaveTap(server, kSaved);
  EXPECT_EQ(reads(), (Reads{{end, 2}}));
  SaveTap(server, kSaved);
  EXPECT_THAT(reads(), IsEmpty());
  EXPECT_TRUE(host.Bytes("GAME.TAP") == Join({blocks, kSaved, kHeld, kSaved, kSaved}));
}

// Flag, data and checksum that do not XOR to 0: a block short enough to be
// written singly, one whose records went through the bulk run, and one into
// an empty .TZX, whose header goes too. The image is as it was, the read
// head at its end, and the next save is stored.
TEST(SaveChain, ABlockWhoseChecksumFailsIsNotStored) {
  Bytes bad_screen = Slice(kScreen, 2, 6914);
  bad_screen[3000] ^= 0x40;
  struct Case {
    const char* name;
    const char* file;
    Bytes before;
    std::uint16_t data_length;
    Bytes block;  // flag, data and checksum
  };
  const Case cases[] = {
      {"short", "GAME.TAP", kHeld, 3, {0xFF, 0x01, 0x02, 0x03, 0x00}},
      {"through the bulk run", "GAME.TAP", kHeld, 6912, bad_screen},
      {"into an empty TZX", "GAME.TZX", {}, 0, {0xFF, 0xFE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TapeServer server;
    OpenAsFound(server, c.file, c.before);
    const std::string said = SaidWhile([&] { server.Save(c.data_length, c.block); });
    EXPECT_TRUE(server.HostFile(c.file) == c.before);
    EXPECT_EQ(said, "nibblewire: a saved block of " + std::to_string(c.data_length) +
                        " data bytes was not stored: its checksum fails (the Spectrum side stopped, or bytes were "
                        "lost, in the middle of the save)\n");
    EXPECT_EQ(DescribeRequest('S', server.state), "S \"" + std::string(c.file) + "\": a block of " +
                                                      std::to_string(c.data_length) +
                                                      " data bytes whose checksum fails: not stored");
    EXPECT_EQ(server.state.CurrentTape.file.Position(), static_cast<std::int32_t>(c.before.size()));
    SaveTap(server, kSaved);
    EXPECT_EQ(server.HostFile(c.file).size(), c.before.size() + kSaved.size() + (c.before.empty() ? 13 : 0));
  }
}

// Before the next operation on the image, another open file on it tries
// the lock; seen is what it got (EWOULDBLOCK while the save holds it).
void ProbeLockBefore(MemoryFileSystem& host, const std::string& operation, HostError& seen) {
  host.BeforeNext(operation, "GAME.TAP", [&host, &seen] {
    const HostResult<int> other = host.Open("GAME.TAP", HostOpen::Existing);
    seen = host.LockExclusive(other.value(), LockWait::Try);
    host.Close(other.value());
  });
}

// The lock is taken before the image's size is read and let go only after
// the block is flushed to the disk; another open file cannot take it in
// the bulk run, while the image's own handle is closed.
TEST(SaveChain, TheImageIsLockedFromItsEndsLookupUntilTheBlockIsOnTheDisk) {
  MemoryFileSystem host;
  host.AddFile("GAME.TAP", kHeld);
  TapeServer server(host);
  server.Open("game");
  HostError in_bulk_run = 0;
  ProbeLockBefore(host, "open", in_bulk_run);
  host.ClearLog();
  SaveTap(server, kScreen);
  EXPECT_EQ(in_bulk_run, EWOULDBLOCK);
  std::vector<std::string> steps;
  for (const MemoryFileSystem::Access& access : host.log()) {
    if (access.path != "GAME.TAP") continue;
    const std::string& step = access.operation;
    if (step == "lock" || step == "unlock" || step == "flush" || step == "size" || steps.empty() || steps.back() != step) {
      steps.push_back(step);
    }
  }
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), "lock");
  const auto flush = std::find(steps.begin(), steps.end(), "flush");
  const auto unlock = std::find(steps.begin(), steps.end(), "unlock");
  EXPECT_LT(flush, unlock);
  EXPECT_EQ(std::find(flush, steps.end(), "write"), steps.end()) << "a write after the flush";
  EXPECT_TRUE(host.Bytes("GAME.TAP") == Join({kHeld, kScreen}));
}

// A block too short for a bulk run is locked through the image's own
// handle, which stays open throughout: no second handle, and the lock holds
// from before the end is found until the block, written whole, is flushed.
TEST(SaveChain, AShortBlockIsLockedThroughTheImagesOwnHandleUntilItIsOnTheDisk) {
  MemoryFileSystem host;
  host.AddFile("GAME.TAP", kHeld);
  TapeServer server(host);
  server.Open("game");
  HostError while_written = 0;
  ProbeLockBefore(host, "write", while_written);
  host.ClearLog();
  SaveTap(server, kSaved);
  EXPECT_EQ(while_written, EWOULDBLOCK);
  std::vector<std::string> steps;
  for (const MemoryFileSystem::Access& access : host.log()) {
    if (access.path == "GAME.TAP" && access.operation != "size") steps.push_back(access.operation);
  }
  // The chain's head read, the one write, the probe's own open, lock and
  // close, the flush: no second handle of the save's opened or closed.
  EXPECT_EQ(steps, (std::vector<std::string>{"lock", "read", "write", "open", "lock", "close", "flush", "unlock"}));
  EXPECT_TRUE(host.Bytes("GAME.TAP") == Join({kHeld, kSaved}));
  // The lock is let go: the next save takes it again.
  SaveTap(server, kSaved);
  EXPECT_TRUE(host.Bytes("GAME.TAP") == Join({kHeld, kSaved, kSaved}));
}

TEST(SaveChain, AFlushThatFailsEndsTheSaveAndLeavesTheImageAsItWas) {
  MemoryFileSystem host;
  host.AddFile("GAME.TAP", kHeld);
  TapeServer server(host);
  server.Open("game");
  host.FailNext("flush", "GAME.TAP", EIO);
  server.spectrum.Send({0x03, 0x00});
  server.spectrum.Send(Slice(kSaved, 2, 5));
  EXPECT_EQ(FileErrorCodeOf([&] { RunCommand(server.state, 'S'); }), 150 + 12);  // a general failure
  EXPECT_TRUE(host.Bytes("GAME.TAP") == kHeld);
}

}  // namespace
}  // namespace nibblewire::testing
