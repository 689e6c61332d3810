// SPDX-License-Identifier: GPL-3.0-or-later
#include "dos/save_cut_back.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "dos/file_error.h"

namespace nibblewire {
namespace {

// The one save in progress, for the signal handlers: they cannot be handed
// state, so it waits here. The length is written before the descriptor is
// published and read only after it.
std::atomic<int> interrupted_save_descriptor{-1};
off_t interrupted_save_length = 0;

}  // namespace

SaveCutBack::SaveCutBack(const DosFile& image, std::int64_t length, ImageHandle image_handle, CallSite where) {
  where.Calls("keep the length");
  if (!image.IsOpen()) ThrowFileError(kFileNotOpen, where);
  host_ = image.host_;
  handle_ = image.handle_;
  if (image_handle == ImageHandle::ClosedMeanwhile) {
    const HostResult<int> duplicate = host_->Duplicate(image.handle_);
    if (!duplicate.ok()) ThrowFileError(DosErrorFromErrno(duplicate.error()), where);
    handle_ = duplicate.value();
    owned_ = true;
  }
  length_ = length;
  interrupted_save_length = static_cast<off_t>(length_);
  interrupted_save_descriptor.store(host_->SignalSafeDescriptor(handle_));
}

SaveCutBack::~SaveCutBack() {
  interrupted_save_descriptor.store(-1);
  if (handle_ < 0) return;
  // Best effort on a path that is already failing: the failure that got us
  // here is the one reported.
  (void)host_->Truncate(handle_, length_);
  if (owned_) (void)host_->Close(handle_);
}

void SaveCutBack::Keep() {
  interrupted_save_descriptor.store(-1);
  if (owned_) (void)host_->Close(handle_);
  handle_ = -1;
}

void SaveCutBack::CutBack(CallSite where) {
  where.Calls("cut back");
  interrupted_save_descriptor.store(-1);
  const HostError error = host_->Truncate(handle_, length_);
  if (owned_) (void)host_->Close(handle_);
  handle_ = -1;
  if (error != 0) ThrowFileError(DosErrorFromErrno(error), where, error);
}

void CutBackInterruptedSave() {
  const int descriptor = interrupted_save_descriptor.load();
  if (descriptor >= 0) (void)::ftruncate(descriptor, interrupted_save_length);
}

}  // namespace nibblewire
