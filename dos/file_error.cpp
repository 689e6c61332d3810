#include "dos/file_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/log_text.h"

namespace nibblewire {

void ThrowFileError(int code, std::source_location where, int host_error) {
  throw FileError(code, where, host_error);
}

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
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return kShortWrite;
    case EROFS:
      return kWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kDeviceFaultBase + 2;  // the drive is not ready
    default:
      return kDeviceFaultBase + 12;  // general failure, EIO among them
  }
}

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

// The DOS meaning of a number, in a few words.
std::string DosMeaning(int code) {
  switch (code) {
    case kFileNotFound:
      return "file not found";
    case kPathNotFound:
      return "path not found";
    case kTooManyOpenFiles:
      return "too many open files";
    case kAccessDenied:
      return "access denied";
    case kInvalidDrive:
      return "invalid drive";
    case kCurrentDirectory:
      return "the current directory cannot be removed";
    case kShortRead:
      return "the file ends before the bytes asked for";
    case kShortWrite:
      return "disk full";
    case kFileNotOpen:
      return "file not open";
    case kWriteProtected:
      return "disk write-protected";
    case kDeviceFaultBase + 2:
      return "drive not ready";
    case kDeviceFaultBase + 12:
      return "general failure";
    default:
      return code > kDeviceFaultBase ? "device fault " + std::to_string(code - kDeviceFaultBase) : "refused";
  }
}

// The host's reason, as strerror gives it but starting in lower case; the
// walk's own refusal of a link out of the root in its own words.
std::string HostReason(int host_error) {
  if (host_error == EXDEV) return "a link that leads outside the served folder";
  std::string reason = std::strerror(host_error);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return reason;
}

}  // namespace

std::string FailureReason(int code, int host_error) {
  // The run-time's own numbers are no DOS error numbers.
  const std::string number = (code < kShortRead ? "DOS " : "error ") + std::to_string(code);
  if (host_error == 0) return DosMeaning(code) + " (" + number + ")";
  return HostReason(host_error) + " (" + number + ", " + DosMeaning(code) + ")";
}

std::string FormatFileErrorReason(const FileError& error) {
  if (error.operation().empty()) return "";
  return "nibblewire: cannot " + error.operation() + " " + EscapeForLog(error.path()) + ": " +
         FailureReason(error.code(), error.host_error()) + "\n";
}

}  // namespace nibblewire
