// SPDX-License-Identifier: GPL-3.0-or-later
// DosFile: records on a host file handle, with no buffering of our own, so
// that two handles on one file see each other's writes at once.
#include <algorithm>
#include <cassert>
#include <cerrno>
#include <limits>
#include <utility>

#include "dos/dos_disk.h"
#include "dos/file_error.h"

namespace nibblewire {
namespace {

// Only the upper end needs a cap, since Seek refuses negative records and transfers only add to
// the position: 3,000,000,000 comes back as 2,147,483,647.
std::int32_t ClampToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Setting the source's handle to -1 hands over ownership, so its destructor closes nothing and
// only one object ever closes the handle.
DosFile::DosFile(DosFile&& other) noexcept
    : host_(other.host_),
      handle_(std::exchange(other.handle_, -1)),
      record_size_(other.record_size_),
      write_protected_(other.write_protected_),
      position_(other.position_) {}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  // Without this test a self-move would close the file in Release and then take back the -1 it
  // left behind.
  if (this != &other) {
    // Must come before the fields are overwritten: closing the file held until now needs the old
    // host_ and handle_.
    Release();
    host_ = other.host_;
    handle_ = std::exchange(other.handle_, -1);
    record_size_ = other.record_size_;
    write_protected_ = other.write_protected_;
    position_ = other.position_;
  }
  return *this;
}

DosFile::~DosFile() { Release(); }

// Ignores the result of the host's close, as destructor and move assignment are noexcept. A second
// call does nothing, because the first left handle_ at -1.
void DosFile::Release() {
  if (handle_ >= 0) host_->Close(std::exchange(handle_, -1));
}

void DosFile::Close(Where where) {
  where.Calls("close");
  if (handle_ < 0) ThrowFileError(kFileNotOpen, where);
  // The handle is given up before the result is known, so a failed close still leaves the file
  // closed and the destructor does not close it again.
  if (const HostError error = host_->Close(std::exchange(handle_, -1))) ThrowFileError(DosErrorFromErrno(error), where, error);
}

namespace {
// A read or write of an image that failed, for the line after the report.
[[noreturn]] void ThrowDescribedFileError(int code, CallSite where, int host_error, const char* operation) {
  FileError error(code, where, host_error);
  error.Describe(operation, "an image in the served folder");
  throw error;
}
}  // namespace

// With 128-byte records at position 3, a read of 256 bytes starts at byte 384. If the file is 600
// bytes long, 216 arrive: the position moves to 4 and the call fails with 100.
void DosFile::Read(std::span<std::uint8_t> records, Where where) {
  where.Calls("read");
  if (handle_ < 0) ThrowFileError(kFileNotOpen, where);
  const auto size = static_cast<std::size_t>(record_size_);
  assert(records.size() % size == 0);
  const HostTransfer moved = host_->ReadAt(handle_, position_ * static_cast<std::int64_t>(size), records);
  // The position stays after the whole records that did arrive.
  position_ += static_cast<std::int64_t>(moved.done / size);
  // Tested before the count, so that a host failure that also cut the transfer short is reported
  // by its own cause and not as a short read.
  if (moved.error != 0) ThrowDescribedFileError(DosErrorFromErrno(moved.error), where, moved.error, "read");
  if (moved.done < records.size()) ThrowDescribedFileError(kShortRead, where, 0, "read");
}

std::uint8_t DosFile::ReadByte(Where where) {
  where.Calls("read byte");
  // A closed file passes the assertion on purpose, so that Read can report it as 103.
  assert(handle_ < 0 || record_size_ == RecordSize::Byte);
  std::uint8_t value = 0;
  Read(std::span(&value, 1), where);
  return value;
}

// The position serves directly as the byte offset, as records here are single bytes. In a 10-byte
// file at position 8, a request for 16 returns 2; the next returns 0 without an error.
std::size_t DosFile::ReadUpTo(std::span<std::uint8_t> bytes, Where where) {
  where.Calls("read");
  if (handle_ < 0) ThrowFileError(kFileNotOpen, where);
  assert(record_size_ == RecordSize::Byte);
  const HostTransfer moved = host_->ReadAt(handle_, position_, bytes);
  position_ += static_cast<std::int64_t>(moved.done);
  if (moved.error != 0) ThrowDescribedFileError(DosErrorFromErrno(moved.error), where, moved.error, "read");
  return moved.done;
}

void DosFile::Write(std::span<const std::uint8_t> records, Where where) {
  where.Calls("write");
  if (handle_ < 0) ThrowFileError(kFileNotOpen, where);
  // Refused before the host is asked, so even an empty write fails here.
  if (write_protected_) ThrowDescribedFileError(kWriteProtected, where, 0, "write");
  const auto size = static_cast<std::size_t>(record_size_);
  assert(records.size() % size == 0);
  const HostTransfer moved = host_->WriteAt(handle_, position_ * static_cast<std::int64_t>(size), records);
  // What was written stays written; the position moves past its whole records.
  position_ += static_cast<std::int64_t>(moved.done / size);
  if (moved.error != 0) ThrowDescribedFileError(DosErrorFromErrno(moved.error), where, moved.error, "write");
  // The host gave no error of its own, so ENOSPC is supplied as the cause of the short count.
  if (moved.done < records.size()) ThrowDescribedFileError(kShortWrite, where, ENOSPC, "write");
}

void DosFile::WriteByte(std::uint8_t value, Where where) {
  where.Calls("write byte");
  assert(handle_ < 0 || record_size_ == RecordSize::Byte);
  Write(std::span(&value, 1), where);
}

// Does not ask the host, so a position past the end is accepted; a read of records there then
// fails with 100.
void DosFile::Seek(std::int32_t record, Where where) {
  where.Calls("seek");
  if (handle_ < 0) ThrowFileError(kFileNotOpen, where);
  if (record < 0) ThrowFileError(DosErrorFromErrno(EINVAL), where, EINVAL);  // no record lies before the first
  position_ = record;
}

std::int32_t DosFile::Position(Where where) const {
  where.Calls("position");
  if (handle_ < 0) ThrowFileError(kFileNotOpen, where);
  return ClampToInt32(position_);
}

std::int32_t DosFile::Size(Where where) const {
  where.Calls("size");
  if (handle_ < 0) ThrowFileError(kFileNotOpen, where);
  const HostResult<std::int64_t> size = host_->Size(handle_);
  if (!size.ok()) ThrowFileError(DosErrorFromErrno(size.error()), where, size.error());
  // The division drops an incomplete last record: 300 bytes are 2 records of 128.
  return ClampToInt32(size.value() / static_cast<int>(record_size_));
}

// The handle is tested first because a default-constructed file has no host to ask.
bool DosFile::IsOnDisk() const { return handle_ >= 0 && host_->HasName(handle_); }

std::optional<HostStamp> DosFile::Stamp() const {
  if (handle_ < 0) return std::nullopt;
  const HostResult<HostStamp> stamp = host_->StampOf(handle_);
  if (!stamp.ok()) return std::nullopt;
  return stamp.value();
}

void DosFile::Truncate(std::int32_t record, Where where) {
  where.Calls("cut back");
  if (handle_ < 0) ThrowFileError(kFileNotOpen, where);
  if (write_protected_) ThrowDescribedFileError(kWriteProtected, where, 0, "cut back");
  // Widened before multiplying: record 20,000,000 of 128 bytes lies at 2,560,000,000, beyond 32
  // bits.
  const std::int64_t length = std::int64_t{record} * static_cast<int>(record_size_);
  if (const HostError error = host_->Truncate(handle_, length)) {
    ThrowDescribedFileError(DosErrorFromErrno(error), where, error, "cut back");
  }
}

void DosFile::Flush(Where where) {
  where.Calls("flush");
  if (handle_ < 0) ThrowFileError(kFileNotOpen, where);
  if (const HostError error = host_->Flush(handle_)) ThrowDescribedFileError(DosErrorFromErrno(error), where, error, "flush");
}

}  // namespace nibblewire
