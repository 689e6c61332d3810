// The one failure of the server: a file or directory operation that the
// platform refused. It carries the DOS error number and the place of the call
// that failed; main() reports it once as "Runtime error NNN at SSSS:OOOO!" and
// returns the number as the exit code. Nothing else catches it.
#pragma once
#include <cstdint>
#include <exception>
#include <source_location>
#include <string>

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

class FileError : public std::exception {
 public:
  FileError(int code, std::source_location where, int host_error = 0)
      : code_(code), where_(where), host_error_(host_error) {}
  int code() const { return code_; }
  const std::source_location& where() const { return where_; }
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
  std::source_location where_;
  int host_error_;
  std::string operation_, path_;
};

[[noreturn]] void ThrowFileError(int code, std::source_location where, int host_error = 0);

// Maps an errno of a failed POSIX call onto its DOS error number.
int DosErrorFromErrno(int error_number);

// "Runtime error 002 at 3A1F:0041!\r\n": the number in three decimal digits,
// then a 16-bit code of the source file's name and the line, in upper-case hex.
std::string FormatRuntimeError(const FileError& error);

// Why an operation failed, in words: the host's own reason beside the
// number and its DOS meaning, "read-only file system (DOS 5, access
// denied)", or the meaning alone when the DOS layer refused on its own
// (host_error 0): "path not found (DOS 3)". The run-time's own numbers,
// from 100 on, are no DOS numbers: "no space left on device (error 101,
// disk full)".
std::string FailureReason(int code, int host_error);

// The line after the report, naming the operation, the path (escaped) and
// the FailureReason: "nibblewire: cannot make TEMP in the served folder:
// read-only file system (DOS 5, access denied)\n"; empty for an error that
// no platform call described.
std::string FormatFileErrorReason(const FileError& error);

// The 16-bit code that names a source file in the report: a hash of the
// file's base name, so that it does not change when the tree is moved.
std::uint16_t SourceFileCode(const char* file_name);

}  // namespace nibblewire
