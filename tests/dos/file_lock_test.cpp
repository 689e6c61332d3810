// SPDX-License-Identifier: GPL-3.0-or-later
// Proves the exclusive lock that a save holds on an image, on both host
// backends: it belongs to the open file, so it holds while a duplicate of
// the handle lives, through the close of the handle it was taken on and the
// opening of others on the same file, as a save's bulk run does; another
// open file on the same file cannot take it until it is let go or its last
// handle closed; and an erase waits for it.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "dos/file_lock.h"
#include "tests/dos/dos_disk_fixture.h"

namespace nibblewire {
namespace {

class FileLockTest : public testing::DosOverBackends {
 protected:
  int OpenHost() {
    const HostResult<int> handle = host().Open("GAME.TAP", HostOpen::Existing);
    EXPECT_TRUE(handle.ok());
    return handle.value();
  }
};

TEST_P(FileLockTest, HeldByTheOpenFileThroughTheCloseOfItsFirstHandle) {
  File("GAME.TAP", {1, 2, 3});
  DosFile image = disk.Open("GAME.TAP", RecordSize::Byte);
  const int other = OpenHost();
  {
    const ExclusiveFileLock lock(image);
    EXPECT_EQ(host().LockExclusive(other, LockWait::Try), EWOULDBLOCK);
    image.Close();  // the bulk run closes the image's own handle, opens a second one and the image again
    DosFile records = disk.Open("GAME.TAP", RecordSize::Block);
    image = disk.Open("GAME.TAP", RecordSize::Byte);
    records.Close();
    EXPECT_EQ(host().LockExclusive(other, LockWait::Try), EWOULDBLOCK) << "the lock went with the closed handle";
  }
  EXPECT_EQ(host().LockExclusive(other, LockWait::Try), 0) << "the lock was not let go";
  // Held by the other open file now, until its last handle closes.
  const int third = OpenHost();
  EXPECT_EQ(host().LockExclusive(third, LockWait::Try), EWOULDBLOCK);
  EXPECT_EQ(host().Close(other), 0);
  EXPECT_EQ(host().LockExclusive(third, LockWait::Try), 0);
  EXPECT_EQ(host().Close(third), 0);
}

TEST_P(FileLockTest, EraseWaitsForTheLockThatAnotherOpenFileHolds) {
  File("GAME.TAP", {1, 2, 3});
  const int holder = OpenHost();
  ASSERT_EQ(host().LockExclusive(holder, LockWait::Wait), 0);
  if (backend == testing::Backend::Posix) {
    std::thread eraser([&] { disk.Erase("GAME.TAP"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(HostHas("GAME.TAP")) << "erased under the lock";
    EXPECT_EQ(host().Close(holder), 0);
    eraser.join();
  } else {
    // One thread cannot wait for another open file: the erase fails rather than hang.
    EXPECT_NE(testing::FileErrorCodeOf([&] { disk.Erase("GAME.TAP"); }), -1);
    EXPECT_TRUE(HostHas("GAME.TAP"));
    EXPECT_EQ(host().Close(holder), 0);
    disk.Erase("GAME.TAP");
  }
  EXPECT_FALSE(HostHas("GAME.TAP"));
}

INSTANTIATE_TEST_SUITE_P(Backends, FileLockTest, ::testing::Values(testing::Backend::Posix, testing::Backend::Memory),
                         testing::BackendName);

}  // namespace
}  // namespace nibblewire
