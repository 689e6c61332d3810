#include "platform/save_cut_back.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/file_error.h"

namespace nibblewire {
namespace {

// The one save in progress, for the signal handlers: they cannot be handed
// state, so it waits here. The length is written before the descriptor is
// published and read only after it.
std::atomic<int> interrupted_save_descriptor{-1};
off_t interrupted_save_length = 0;

}  // namespace

SaveCutBack::SaveCutBack(const DosFile& image, std::source_location where) {
  if (!image.IsOpen()) ThrowFileError(kFileNotOpen, where);
  struct stat status;
  if (fstat(image.descriptor_, &status) != 0) ThrowFileError(DosErrorFromErrno(errno), where);
  descriptor_ = ::dup(image.descriptor_);
  if (descriptor_ < 0) ThrowFileError(DosErrorFromErrno(errno), where);
  length_ = status.st_size;
  interrupted_save_length = length_;
  interrupted_save_descriptor.store(descriptor_);
}

SaveCutBack::~SaveCutBack() {
  interrupted_save_descriptor.store(-1);
  if (descriptor_ < 0) return;
  // Best effort on a path that is already failing: the failure that got us
  // here is the one reported.
  while (::ftruncate(descriptor_, length_) != 0 && errno == EINTR) {
  }
  ::close(descriptor_);
}

void SaveCutBack::Keep() {
  interrupted_save_descriptor.store(-1);
  ::close(descriptor_);
  descriptor_ = -1;
}

void CutBackInterruptedSave() {
  const int descriptor = interrupted_save_descriptor.load();
  if (descriptor >= 0) (void)::ftruncate(descriptor, interrupted_save_length);
}

}  // namespace nibblewire
