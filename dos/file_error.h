// SPDX-License-Identifier: GPL-3.0-or-later
// The one failure of the server: a file or directory operation that the
// platform refused. It carries the DOS error number and the place of the call
// that failed; main() reports it once as "Runtime error NNN at SSSS:OOOO!" and
// returns the number as the exit code. Nothing else catches it.
//
// The place is the call site's fixed address: the caller's source file, its
// function and the service it called, never the line, so that an edit above
// a call leaves the address that users see and bug reports quote as it was.
#pragma once
#include <cstdint>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace nibblewire {

// DOS error numbers, and the run-time's own numbers above 99.
enum DosErrorCode : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,  // also: a directory not empty, a file where a directory is wanted
  kInvalidDrive = 15,
  kCurrentDirectory = 16,  // removing the current directory
  kShortRead = 100,
  kShortWrite = 101,  // disk full
  kFileNotOpen = 103,
  kDeviceFaultBase = 150,  // 150 + the critical-error code of a device
  kWriteProtected = kDeviceFaultBase + 0,  // the critical error of a write-protected disk
};

// Where a file or directory service was called from: the caller's source
// location, the service (named by the service itself as it begins) and, for
// a function that calls one service twice, a step the caller names so that
// the two calls have addresses of their own: file.Seek(start, CallStep("back
// to the block")).
class CallSite {
 public:
  // Implicit, so that a std::source_location names a call site too.
  CallSite(std::source_location at = std::source_location::current(), const char* step = "")
      : at_(at), step_(step) {}
  static CallSite current(std::source_location at = std::source_location::current()) { return CallSite(at); }

  // Names the service called, unless a service that this one runs on behalf
  // of named it first (ReadByte's read stays "read byte").
  void Calls(const char* service) {
    if (*service_ == '\0') service_ = service;
  }
  const std::source_location& location() const { return at_; }
  const char* service() const { return service_; }
  const char* step() const { return step_; }

 private:
  std::source_location at_;
  const char* step_;
  const char* service_ = "";
};

// A call site with a step of its own, for the second call of one service in
// one function.
inline CallSite CallStep(const char* step, std::source_location at = std::source_location::current()) {
  return CallSite(at, step);
}

class FileError : public std::exception {
 public:
  FileError(int code, CallSite where, int host_error = 0) : code_(code), where_(where), host_error_(host_error) {}
  int code() const { return code_; }
  const CallSite& where() const { return where_; }
  const char* what() const noexcept override { return "file operation failed"; }

  // The host's errno behind the DOS number, 0 when the refusal is the DOS
  // layer's own.
  int host_error() const { return host_error_; }
  // What was being done, for the line after the report: an operation
  // ("make") and the path as a person reads it ("TEMP in the served
  // folder"). The platform call that failed describes it; the first
  // description given is kept.
  void Describe(std::string operation, std::string path) {
    if (!operation_.empty()) return;
    operation_ = std::move(operation);
    path_ = std::move(path);
  }
  const std::string& operation() const { return operation_; }
  const std::string& path() const { return path_; }

 private:
  int code_;
  CallSite where_;
  int host_error_;
  std::string operation_, path_;
};

[[noreturn]] void ThrowFileError(int code, CallSite where, int host_error = 0);

// Maps an errno of a failed POSIX call onto its DOS error number.
int DosErrorFromErrno(int error_number);

// "Runtime error 002 at 3A1F:C07E!\r\n": the number in three decimal digits,
// then the call site's address (CallSiteAddress) in upper-case hex.
std::string FormatRuntimeError(const FileError& error);

// The line after the report, naming the operation, the path (escaped) and
// the reason in words: "nibblewire: cannot make TEMP in the served folder:
// read-only file system (DOS 5, access denied)\n"; empty for an error that
// no platform call described.
std::string FormatFileErrorReason(const FileError& error);

// The 16-bit code that names a source file in the report: a hash of the
// file's base name, so that it does not change when the tree is moved.
std::uint16_t SourceFileCode(const char* file_name);

// The function as the report names it: its name with the namespaces of the
// project, anonymous namespaces, the return type, the parameters and any
// lambda's own name left out, so that "void nibblewire::{anonymous}::
// LoadTapeBlock(nibblewire::ServerState&)" and a lambda within it are both
// "LoadTapeBlock", and a class's member keeps its class: "DosDisk::Open".
std::string ReportedFunctionName(const char* function_name);

// SSSS:OOOO of a call site: SSSS the SourceFileCode, OOOO a 16-bit hash of
// the reported function name, the service and the step, high word first.
std::uint32_t CallSiteAddress(const char* file_name, std::string_view function, std::string_view service,
                              std::string_view step);
std::uint32_t CallSiteAddress(const CallSite& site);

}  // namespace nibblewire
