// SPDX-License-Identifier: GPL-3.0-or-later
#include "dos/file_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/log_text.h"

namespace nibblewire {

void ThrowFileError(int code, CallSite where, int host_error) { throw FileError(code, where, host_error); }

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

namespace {

// FNV-1a over the bytes, folded to 16 bits.
class Fnv16 {
 public:
  void Add(std::string_view bytes) {
    for (const char byte : bytes) {
      hash_ ^= static_cast<unsigned char>(byte);
      hash_ *= 16777619u;
    }
  }
  std::uint16_t Folded() const { return static_cast<std::uint16_t>((hash_ >> 16) ^ (hash_ & 0xFFFF)); }

 private:
  std::uint32_t hash_ = 2166136261u;
};

// Removes every occurrence of part from text.
void Erase(std::string& text, std::string_view part) {
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

}  // namespace

std::uint16_t SourceFileCode(const char* file_name) {
  std::string_view base = file_name;
  if (const std::size_t slash = base.find_last_of("/\\"); slash != std::string_view::npos)
    base.remove_prefix(slash + 1);
  Fnv16 hash;
  hash.Add(base);
  return hash.Folded();
}

std::string ReportedFunctionName(const char* function_name) {
  std::string name = function_name;
  // The compilers spell anonymous namespaces and classes each their own way.
  Erase(name, "{anonymous}::");
  Erase(name, "(anonymous namespace)::");
  // The name ends where its parameters begin; a lambda's own name comes
  // after that, and a template's arguments after both.
  name.erase(std::min(name.find('('), name.size()));
  // The return type ends at the last blank outside template brackets.
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '<') ++depth;
    if (name[i] == '>') --depth;
    if (name[i] == ' ' && depth == 0) start = i + 1;
  }
  name.erase(0, start);
  Erase(name, "nibblewire::");
  return name;
}

std::uint32_t CallSiteAddress(const char* file_name, std::string_view function, std::string_view service,
                              std::string_view step) {
  Fnv16 offset;
  offset.Add(function);
  offset.Add(std::string_view("\0", 1));
  offset.Add(service);
  offset.Add(std::string_view("\0", 1));
  offset.Add(step);
  return std::uint32_t{SourceFileCode(file_name)} << 16 | offset.Folded();
}

std::uint32_t CallSiteAddress(const CallSite& site) {
  return CallSiteAddress(site.location().file_name(), ReportedFunctionName(site.location().function_name()),
                         site.service(), site.step());
}

std::string FormatRuntimeError(const FileError& error) {
  const std::uint32_t address = CallSiteAddress(error.where());
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X!\r\n", error.code() % 1000,
                static_cast<unsigned>(address >> 16), static_cast<unsigned>(address & 0xFFFFu));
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

// Why an operation failed, in words: the host's own reason beside the
// number and its DOS meaning, "read-only file system (DOS 5, access
// denied)", or the meaning alone when the DOS layer refused on its own
// (host_error 0): "path not found (DOS 3)". The run-time's own numbers,
// from 100 on, are no DOS numbers: "no space left on device (error 101,
// disk full)".
std::string FailureReason(int code, int host_error) {
  // The run-time's own numbers are no DOS error numbers.
  const std::string number = (code < kShortRead ? "DOS " : "error ") + std::to_string(code);
  if (host_error == 0) return DosMeaning(code) + " (" + number + ")";
  return HostReason(host_error) + " (" + number + ", " + DosMeaning(code) + ")";
}

}  // namespace

std::string FormatFileErrorReason(const FileError& error) {
  if (error.operation().empty()) return "";
  return "nibblewire: cannot " + error.operation() + " " + EscapeForLog(error.path()) + ": " +
         FailureReason(error.code(), error.host_error()) + "\n";
}

}  // namespace nibblewire
