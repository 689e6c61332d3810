// DosFile: records on a host file descriptor, with no buffering of our own,
// so that two handles on one file see each other's writes at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <limits>
#include <utility>

#include "platform/dos_disk.h"
#include "platform/file_error.h"

namespace nibblewire {
namespace {

enum class Transfer { Read, Write };

// Moves bytes at offset until all have gone, the file ends (read) or the
// host takes no more (write); returns how many moved and the errno that
// stopped it, 0 when none did.
std::pair<std::size_t, int> TransferAt(int descriptor, Transfer transfer, std::uint8_t* bytes,
                                       std::size_t count, off_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const off_t at = offset + static_cast<off_t>(done);
    const ssize_t moved = transfer == Transfer::Read ? pread(descriptor, bytes + done, count - done, at)
                                                     : pwrite(descriptor, bytes + done, count - done, at);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) return {done, errno};
    if (moved == 0) break;
    done += static_cast<std::size_t>(moved);
  }
  return {done, 0};
}

std::int32_t ClampToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

DosFile::DosFile(DosFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      record_size_(other.record_size_),
      position_(other.position_) {}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    record_size_ = other.record_size_;
    position_ = other.position_;
  }
  return *this;
}

DosFile::~DosFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void DosFile::Close(Where where) {
  if (descriptor_ < 0) ThrowFileError(kFileNotOpen, where);
  const int descriptor = std::exchange(descriptor_, -1);
  if (::close(descriptor) != 0 && errno != EINTR) ThrowFileError(DosErrorFromErrno(errno), where);
}

void DosFile::Read(std::span<std::uint8_t> records, Where where) {
  if (descriptor_ < 0) ThrowFileError(kFileNotOpen, where);
  const auto size = static_cast<std::size_t>(record_size_);
  assert(records.size() % size == 0);
  const auto [done, error] = TransferAt(descriptor_, Transfer::Read, records.data(), records.size(),
                                        static_cast<off_t>(position_ * static_cast<std::int64_t>(size)));
  // The position stays after the whole records that did arrive.
  position_ += static_cast<std::int64_t>(done / size);
  if (error != 0) ThrowFileError(DosErrorFromErrno(error), where);
  if (done < records.size()) ThrowFileError(kShortRead, where);
}

std::uint8_t DosFile::ReadByte(Where where) {
  assert(descriptor_ < 0 || record_size_ == RecordSize::Byte);
  std::uint8_t value = 0;
  Read(std::span(&value, 1), where);
  return value;
}

void DosFile::Write(std::span<const std::uint8_t> records, Where where) {
  if (descriptor_ < 0) ThrowFileError(kFileNotOpen, where);
  const auto size = static_cast<std::size_t>(record_size_);
  assert(records.size() % size == 0);
  // pwrite does not write through the pointer; TransferAt serves both ways.
  auto* bytes = const_cast<std::uint8_t*>(records.data());
  const auto [done, error] = TransferAt(descriptor_, Transfer::Write, bytes, records.size(),
                                        static_cast<off_t>(position_ * static_cast<std::int64_t>(size)));
  // What was written stays written; the position moves past its whole records.
  position_ += static_cast<std::int64_t>(done / size);
  if (error != 0) ThrowFileError(DosErrorFromErrno(error), where);
  if (done < records.size()) ThrowFileError(kShortWrite, where);
}

void DosFile::WriteByte(std::uint8_t value, Where where) {
  assert(descriptor_ < 0 || record_size_ == RecordSize::Byte);
  Write(std::span(&value, 1), where);
}

void DosFile::Seek(std::int32_t record, Where where) {
  if (descriptor_ < 0) ThrowFileError(kFileNotOpen, where);
  if (record < 0) ThrowFileError(DosErrorFromErrno(EINVAL), where);  // no record lies before the first
  position_ = record;
}

std::int32_t DosFile::Position(Where where) const {
  if (descriptor_ < 0) ThrowFileError(kFileNotOpen, where);
  return ClampToInt32(position_);
}

std::int32_t DosFile::Size(Where where) const {
  if (descriptor_ < 0) ThrowFileError(kFileNotOpen, where);
  struct stat status;
  if (fstat(descriptor_, &status) != 0) ThrowFileError(DosErrorFromErrno(errno), where);
  return ClampToInt32(static_cast<std::int64_t>(status.st_size) / static_cast<int>(record_size_));
}

bool DosFile::IsOnDisk() const {
  struct stat status;
  return descriptor_ >= 0 && fstat(descriptor_, &status) == 0 && status.st_nlink > 0;
}

}  // namespace nibblewire
