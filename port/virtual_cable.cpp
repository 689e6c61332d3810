// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/virtual_cable.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace nibblewire {
namespace {

constexpr std::uint8_t kIdleCable[kCableSize] = {0x00, 0x80, 0x00, 0x00};

[[noreturn]] void Fail(const std::filesystem::path& path, const std::string& what) {
  throw PortUnavailable("cannot use the virtual cable " + path.string() + ": " + what);
}
[[noreturn]] void Fail(const std::filesystem::path& path, const char* step, int error_number) {
  Fail(path, std::string(step) + ": " + std::strerror(error_number));
}

// Makes the cable whole or not at all: the idle bytes go into a file of
// their own, which is then linked under the cable's name. A side that
// attaches at the same moment finds either no file or all four bytes, never
// an empty file it would refuse; when another side made the cable first,
// its file is the one used.
void CreateIdleCable(const std::filesystem::path& path) {
  std::string draft = path.string() + ".XXXXXX";
  const int fd = ::mkstemp(draft.data());
  if (fd < 0) Fail(path, "create", errno);
  // The mode a plain create would give, where mkstemp gives 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const bool written = ::write(fd, kIdleCable, kCableSize) == kCableSize && ::fchmod(fd, 0666 & ~mask) == 0;
  const int write_error = errno;
  ::close(fd);
  const int linked = written ? ::link(draft.c_str(), path.c_str()) : -1;
  const int link_error = errno;
  ::unlink(draft.c_str());
  if (!written) Fail(path, "write", write_error);
  if (linked != 0 && link_error != EEXIST) Fail(path, "create", link_error);
}

// A lock on one byte. A lock on the status byte marks a Spectrum side that
// is attached: readers share it, and the server's test for it is a write
// lock tried without waiting; the seat's is exclusive. Open-file-description
// locks, so that they belong to the mapping's descriptor and not to the
// process (two sides in one process are refused too).
bool LockByte(int fd, int offset, short type, bool wait) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = offset;
  range.l_len = 1;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// The seat, without waiting; refused only when another side holds it (a
// file system without locks gives no seat and no refusal). The holder may be
// ending at this moment: a few looks find its id or the seat free.
void TakeSpectrumSeat(int fd, const std::filesystem::path& path) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (LockByte(fd, kCableSpectrumSeat, F_WRLCK, false)) return;
    if (errno != EAGAIN && errno != EACCES) return;
    if (const std::optional<long> holder = RangeLockHolder(fd, kCableSpectrumSeat)) {
      throw SpectrumSideAttached("another Spectrum side (process " + std::to_string(*holder) +
                                 ") is attached to the virtual cable " + path.string());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  throw SpectrumSideAttached("another Spectrum side is attached to the virtual cable " + path.string());
}

}  // namespace

CableFile::CableFile(const std::filesystem::path& path, Missing missing) : path_(path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && missing == Missing::Create) {
    CreateIdleCable(path);
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  if (fd < 0 && errno == ENOENT && missing == Missing::Fail) {
    throw PortUnavailable("no server has made the virtual cable " + path.string() +
                          ": start nibblewire-virtual " + path.string() + " first");
  }
  if (fd < 0) Fail(path, "open", errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error_number = errno;
    ::close(fd);
    Fail(path, "stat", error_number);
  }
  // Anything else is some other file (a tape, say), whose bytes the cable's
  // traffic would overwrite.
  if (!S_ISREG(info.st_mode) || info.st_size != kCableSize) {
    ::close(fd);
    Fail(path, S_ISREG(info.st_mode)
                   ? "it holds " + std::to_string(info.st_size) + " bytes, and a cable file holds 4: is it another file?"
                   : std::string("it is no regular file"));
  }
  void* mapping = ::mmap(nullptr, kCableSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) {
    const int error_number = errno;
    ::close(fd);
    Fail(path, "map", error_number);
  }
  bytes_ = static_cast<std::uint8_t*>(mapping);
  descriptor_ = fd;
}

CableFile::~CableFile() {
  ::munmap(bytes_, kCableSize);
  ::close(descriptor_);
  if (look_descriptor_ >= 0) ::close(look_descriptor_);
}

std::uint8_t CableFile::Load(int index) const {
  return std::atomic_ref<std::uint8_t>(bytes_[index]).load(std::memory_order_acquire);
}

void CableFile::Store(int index, std::uint8_t value) {
  std::atomic_ref<std::uint8_t>(bytes_[index]).store(value, std::memory_order_release);
}

void CableFile::ClaimForServer() { ClaimForThisServer(descriptor_, "the virtual cable " + path_.string()); }

void CableFile::ClearStaleSpectrum() {
  // A Spectrum side is attached: its lines are live.
  if (!LockByte(descriptor_, kCableStatusByte, F_WRLCK, false)) return;
  Store(kCableStatusByte, kIdleCable[kCableStatusByte]);
  struct flock range {};
  range.l_type = F_UNLCK;
  range.l_whence = SEEK_SET;
  range.l_start = kCableStatusByte;
  range.l_len = 1;
  ::fcntl(descriptor_, F_OFD_SETLK, &range);
}

void CableFile::AttachSpectrum() {
  TakeSpectrumSeat(descriptor_, path_);
  // Waits only while a server that is attaching looks for a Spectrum side.
  LockByte(descriptor_, kCableStatusByte, F_RDLCK, true);
  Store(kCableStatusByte, kIdleCable[kCableStatusByte]);
}

ClaimSeen CableFile::LookForServer() {
  // An open file of its own: where a file system makes flocks of range
  // locks, a look through the mapping's descriptor would drop its locks.
  if (look_descriptor_ < 0) {
    look_descriptor_ = ::open(("/proc/self/fd/" + std::to_string(descriptor_)).c_str(), O_RDONLY | O_CLOEXEC);
    if (look_descriptor_ < 0) return ClaimSeen::Unknown;
  }
  return LookForClaim(look_descriptor_);
}

// The futex is the aligned word of bytes 0-3 (the mapping starts a page).
bool CableFile::SleepUntilStatusChanges(std::uint8_t seen, std::chrono::microseconds longest) {
  auto* word = reinterpret_cast<std::uint32_t*>(bytes_);
  const std::uint8_t data = Load(kCableDataByte);
  Store(kCableDataByte, data | kServerSleeps);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // The word as it is now: a change of byte 1 after this load makes the
  // wait return at once or finds the sleeping bit and wakes it; a change
  // made before it is seen here.
  const std::uint32_t expected = std::atomic_ref<std::uint32_t>(*word).load();
  bool timed_out = false;
  if (Load(kCableStatusByte) == seen) {
    const struct timespec timeout = {0, static_cast<long>(longest.count()) * 1000};
    timed_out = ::syscall(SYS_futex, word, FUTEX_WAIT, expected, &timeout, nullptr, 0) != 0 && errno == ETIMEDOUT;
  }
  Store(kCableDataByte, data);
  return !timed_out;
}

void CableFile::WakeSleepingServer() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const std::uint8_t asleep = Load(kCableDataByte);
  if ((asleep & kServerSleeps) == 0) return;
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(bytes_), FUTEX_WAKE, 1, nullptr, nullptr, 0);
  // The woken server tends to be queued on this side's processor, behind
  // its polling loop: give way until it has answered (its register shows
  // something else), for a few milliseconds at most.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
  while ((Load(kCableDataByte) | kServerSleeps) == asleep && std::chrono::steady_clock::now() < until) {
    ::sched_yield();
  }
}

VirtualCablePort::VirtualCablePort(const std::filesystem::path& path, std::uint16_t link_port)
    : cable_(path, CableFile::Missing::Create) {
  cable_.ClaimForServer();
  cable_.ClearStaleSpectrum();
  cable_.Store(kCablePortLowByte, static_cast<std::uint8_t>(link_port & 0xFF));
  cable_.Store(kCablePortHighByte, static_cast<std::uint8_t>(link_port >> 8));
}

}  // namespace nibblewire
