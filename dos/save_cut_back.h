// SPDX-License-Identifier: GPL-3.0-or-later
// A save stored whole or not at all: while a block is being appended to an
// image, the length the image had before it is kept aside, and the image is
// cut back to it when the save does not finish, whether a failed operation
// ends it (a full disk, a file that cannot be opened again, a link that
// stops) or SIGINT, SIGTERM or SIGHUP ends the process in the middle of it.
// A save that SIGKILL or a power cut ends leaves a tail that no handler
// can undo; the next save into the image cuts it back.
#pragma once
#include <sys/types.h>

#include <cstdint>

#include "dos/dos_disk.h"
#include "dos/file_error.h"
#include "dos/file_lock.h"

namespace nibblewire {

class SaveCutBack {
 public:
  // Holds the image's host file apart from its DosFile, which a bulk run
  // closes and opens again (through the image's own handle when that stays
  // open), and keeps length, the image's length in bytes now, which the
  // caller has just asked the host for.
  SaveCutBack(const DosFile& image, std::int64_t length, ImageHandle image_handle = ImageHandle::ClosedMeanwhile,
              CallSite where = CallSite::current());
  // Cuts the image back unless Keep() came first.
  ~SaveCutBack();
  SaveCutBack(const SaveCutBack&) = delete;
  SaveCutBack& operator=(const SaveCutBack&) = delete;

  // The save is whole: the image keeps what it has now.
  void Keep();
  // The save is refused: the image is cut back now, and a failure to cut
  // it is reported as any failed file operation is.
  void CutBack(CallSite where = CallSite::current());

 private:
  HostFileSystem* host_ = nullptr;
  int handle_ = -1;  // a second handle on the image, or its own
  bool owned_ = false;
  std::int64_t length_ = 0;
};

// Cuts back the image of the save in progress, if one is. Async-signal-safe:
// the handlers of the signals that end the server call it first.
void CutBackInterruptedSave();

}  // namespace nibblewire
