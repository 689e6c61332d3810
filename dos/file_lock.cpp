// SPDX-License-Identifier: GPL-3.0-or-later
#include "dos/file_lock.h"

#include <cerrno>

#include "dos/file_error.h"

namespace nibblewire {

HostError WaitForExclusiveLock(HostFileSystem& host, int handle, const LockWaitNotice& notice) {
  const HostError busy = host.LockExclusive(handle, LockWait::Try);
  if (busy != EWOULDBLOCK) return busy;
  if (notice) notice();
  return host.LockExclusive(handle, LockWait::Wait);
}

ExclusiveFileLock::ExclusiveFileLock(const DosFile& image, const LockWaitNotice& notice, ImageHandle image_handle,
                                     CallSite where) {
  where.Calls("lock");
  if (!image.IsOpen()) ThrowFileError(kFileNotOpen, where);
  // This server cannot write a write-protected file, so there is nothing
  // to guard; the host would not give a write lock on it either.
  if (image.write_protected()) return;
  host_ = image.host_;
  handle_ = image.handle_;
  if (image_handle == ImageHandle::ClosedMeanwhile) {
    // The duplicate shares the image's open file: the lock is that open
    // file's, so the image's own handle is not the one that must stay open.
    const HostResult<int> duplicate = host_->Duplicate(image.handle_);
    if (!duplicate.ok()) ThrowFileError(DosErrorFromErrno(duplicate.error()), where, duplicate.error());
    handle_ = duplicate.value();
    owned_ = true;
  }
  if (const HostError error = WaitForExclusiveLock(*host_, handle_, notice)) {
    if (owned_) (void)host_->Close(handle_);
    handle_ = -1;
    ThrowFileError(DosErrorFromErrno(error), where, error);
  }
}

ExclusiveFileLock::~ExclusiveFileLock() {
  if (handle_ < 0) return;
  // The image's own handle shares the open file and stays open: the lock
  // must be let go, not only this handle closed.
  (void)host_->Unlock(handle_);
  if (owned_) (void)host_->Close(handle_);
}

}  // namespace nibblewire
