/*
 * Carries failures from the host to the two texts a person may see. Host error numbers are folded
 * into the smaller set of DOS numbers, which travel in a thrown FileError with the source location
 * and an optional host error. FormatRuntimeError turns that into a DOS-style line, and
 * FormatFileErrorReason into a sentence naming operation, path and cause.
 */
#include "platform/file_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace nibblewire {

void ThrowFileError(int code, std::source_location where, int host_error) {
  throw FileError(code, where, host_error);
}

// Many errnos share one result, so the cause cannot be recovered from the DOS number alone. Any
// value not listed, 0 included, ends as a general failure.
int DosErrorFromErrno(int error_number) {
  switch (error_number) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENOTEMPTY:
    case EEXIST:
    case ETXTBSY:
    case EBUSY:
    case EXDEV:  // a link that leads outside the served root
      return kAccessDenied;
    case EBADF:
      return kFileNotOpen;
    // The same number DosFile::Write throws when the host stops taking bytes without an errno.
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return kShortWrite;
    case EROFS:
      return kDeviceFaultBase + 0;  // the disk is write-protected
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kDeviceFaultBase + 2;  // the drive is not ready
    default:
      return kDeviceFaultBase + 12;  // general failure, EIO among them
  }
}

// Hashing only what follows the last slash or backslash keeps the code independent of the build
// directory: "a/x.cpp" and "x.cpp" give the same value.
std::uint16_t SourceFileCode(const char* file_name) {
  const char* base = file_name;
  for (const char* p = file_name; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  // FNV-1a over the base name, folded to 16 bits.
  std::uint32_t hash = 2166136261u;
  for (const char* p = base; *p != '\0'; ++p) {
    hash ^= static_cast<unsigned char>(*p);
    hash *= 16777619u;
  }
  return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

std::string FormatRuntimeError(const FileError& error) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X!\r\n", error.code() % 1000,
                SourceFileCode(error.where().file_name()), error.where().line() & 0xFFFFu);
  return text;
}

}  // namespace nibblewire

namespace nibblewire {
namespace {

// The meaning of a DOS number whose refusal has no errno behind it.
std::string DosReason(int code) {
  switch (code) {
    case kFileNotFound:
      return "not found";
    case kPathNotFound:
      return "no such directory, or a name no file can have";
    case kTooManyOpenFiles:
      return "too many open files";
    case kAccessDenied:
      return "access denied";
    case kInvalidDrive:
      return "no such drive";
    case kCurrentDirectory:
      return "it is the current directory";
    case kShortRead:
      return "the file ends before the bytes that were asked for";
    case kShortWrite:
      return "no space left on the disk";
    case kFileNotOpen:
      return "the file is not open";
    default:
      return "device fault " + std::to_string(code - kDeviceFaultBase);
  }
}

}  // namespace

std::string FormatFileErrorReason(const FileError& error) {
  if (error.operation().empty()) return "";
  // The host's own text wins because it is more exact: EACCES and EBUSY are both "access denied"
  // as DOS numbers.
  std::string reason = error.host_error() != 0 ? std::strerror(error.host_error()) : DosReason(error.code());
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return "nibblewire: cannot " + error.operation() + " " + error.path() + ": " + reason + "\n";
}

}  // namespace nibblewire
