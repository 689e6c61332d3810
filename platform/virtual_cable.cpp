#include "platform/virtual_cable.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace nibblewire {
namespace {

[[noreturn]] void Fail(const std::filesystem::path& path, const char* what, int error_number) {
  throw PortUnavailable("cannot use the virtual cable " + path.string() + ": " + what + ": " +
                        std::strerror(error_number));
}

}  // namespace

CableFile::CableFile(const std::filesystem::path& path, Missing missing) {
  int flags = O_RDWR | O_CLOEXEC;
  if (missing == Missing::Create) flags |= O_CREAT;
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) Fail(path, "open", errno);
  // Both sides may attach at once: the lock keeps one side from filling in
  // idle bytes over those that the other has filled and begun to use. A file
  // system without locks still gets a cable.
  ::flock(fd, LOCK_EX);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error_number = errno;
    ::close(fd);
    Fail(path, "stat", error_number);
  }
  if (info.st_size < kCableSize) {
    // A new file, or one cut short: the missing bytes take their idle values.
    static constexpr std::uint8_t kIdle[kCableSize] = {0x00, 0x80, 0x00, 0x00};
    const auto have = static_cast<std::size_t>(info.st_size);
    if (::pwrite(fd, kIdle + have, kCableSize - have, info.st_size) !=
        static_cast<ssize_t>(kCableSize - have)) {
      const int error_number = errno;
      ::close(fd);
      Fail(path, "write", error_number);
    }
  }
  // Unlocked by hand: the mapping keeps the open file, and so its lock, alive.
  ::flock(fd, LOCK_UN);
  void* mapping = ::mmap(nullptr, kCableSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int error_number = errno;
  ::close(fd);
  if (mapping == MAP_FAILED) Fail(path, "map", error_number);
  bytes_ = static_cast<std::uint8_t*>(mapping);
}

CableFile::~CableFile() { ::munmap(bytes_, kCableSize); }

std::uint8_t CableFile::Load(int index) const {
  return std::atomic_ref<std::uint8_t>(bytes_[index]).load(std::memory_order_acquire);
}

void CableFile::Store(int index, std::uint8_t value) {
  std::atomic_ref<std::uint8_t>(bytes_[index]).store(value, std::memory_order_release);
}

VirtualCablePort::VirtualCablePort(const std::filesystem::path& path, std::uint16_t link_port)
    : cable_(path, CableFile::Missing::Create) {
  cable_.Store(kCablePortLowByte, static_cast<std::uint8_t>(link_port & 0xFF));
  cable_.Store(kCablePortHighByte, static_cast<std::uint8_t>(link_port >> 8));
}

}  // namespace nibblewire
