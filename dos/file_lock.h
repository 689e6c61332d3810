// SPDX-License-Identifier: GPL-3.0-or-later
// An image held against other processes while a save appends to it: one
// server's S holds the exclusive lock on the image file from before it
// finds the image's end until its block is whole, and a second server's S,
// or its E, waits for it. Open-file locks: they belong to the open file, so
// the lock stays held while the save's bulk run closes the image's own
// handle and opens it again, and the kernel drops it when the process ends,
// however it ends.
#pragma once
#include <cstdint>
#include <functional>

#include "dos/dos_disk.h"
#include "dos/file_error.h"

namespace nibblewire {

// Called once before a wait for a lock that another process holds, so that
// the server can say why it waits.
using LockWaitNotice = std::function<void()>;

// Waits until handle's open file holds the exclusive lock on its file.
// Gives the host's error, 0 once the lock is held.
HostError WaitForExclusiveLock(HostFileSystem& host, int handle, const LockWaitNotice& notice = {});

// Whether the image's own handle stays open for as long as a save's guard
// lasts (a block too short for a bulk run), so that the guard may work
// through it, or is closed and opened anew meanwhile.
enum class ImageHandle : std::uint8_t { ClosedMeanwhile, StaysOpen };

class ExclusiveFileLock {
 public:
  // Takes the lock through a second handle on the image's open file, which
  // it keeps until it is destroyed, or through the image's own handle when
  // that stays open; none on a write-protected image.
  explicit ExclusiveFileLock(const DosFile& image, const LockWaitNotice& notice = {},
                             ImageHandle image_handle = ImageHandle::ClosedMeanwhile,
                             CallSite where = CallSite::current());
  ~ExclusiveFileLock();  // lets the lock go
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

 private:
  HostFileSystem* host_ = nullptr;
  int handle_ = -1;
  bool owned_ = false;  // a second handle of the lock's own, closed with it
};

}  // namespace nibblewire
