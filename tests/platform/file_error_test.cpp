// The one failure and its report: every errno the platform meets becomes its
// DOS number (device faults 150 write-protected, 152 not ready, 162 general
// failure), and the report of a failed call names the number, the code of
// the caller's source file and the caller's line, exactly.
#include "platform/file_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <source_location>
#include <string>

#include "platform/dos_disk.h"
#include "support/temp_root.h"

namespace nibblewire {
namespace {

TEST(DosErrorFromErrno, EveryErrnoToItsDosNumber) {
  struct Case {
    int error_number;
    int dos;
  };
  const Case cases[] = {
      {ENOENT, 2},                                                  // file not found
      {ENOTDIR, 3},   {ENAMETOOLONG, 3}, {ELOOP, 3},                // path not found
      {EMFILE, 4},    {ENFILE, 4},                                  // too many open files
      {EACCES, 5},    {EPERM, 5},   {EISDIR, 5},   {ENOTEMPTY, 5},  // access denied
      {EEXIST, 5},    {ETXTBSY, 5}, {EBUSY, 5},
      {EBADF, 103},                                                 // file not open
      {ENOSPC, 101},  {EFBIG, 101}, {EDQUOT, 101},                  // disk full
      {EROFS, 150},                                                 // write-protected
      {ENXIO, 152},   {ENODEV, 152}, {ENOMEDIUM, 152},              // drive not ready
      {EIO, 162},     {EINVAL, 162}, {EOVERFLOW, 162}, {0, 162},    // general failure
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosErrorFromErrno(c.error_number), c.dos) << std::strerror(c.error_number);
  }
}

// SourceFileCode of "file_error_test.cpp": FNV-1a of the base name, its two
// halves XORed, worked out apart from the code under test.
constexpr const char* kThisFileCode = "904A";

TEST(FormatRuntimeError, NumberFileCodeAndTheCallersLine) {
  testing::TempRoot root;
  DosDisk disk(root.path());
  const int line = __LINE__ + 2;
  try {
    disk.Open("NONE.TAP", RecordSize::Byte);
    FAIL() << "opening a file that is not there succeeded";
  } catch (const FileError& error) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "Runtime error 002 at %s:%04X!\r\n", kThisFileCode, line);
    EXPECT_EQ(FormatRuntimeError(error), expected);
  }
}

TEST(FormatRuntimeError, ThreeDigitsAndUpperCaseHex) {
  const std::source_location here = std::source_location::current();
  char code[8];
  std::snprintf(code, sizeof code, "%04X", here.line());
  const std::string place = std::string(kThisFileCode) + ":" + code + "!\r\n";
  EXPECT_EQ(FormatRuntimeError(FileError(5, here)), "Runtime error 005 at " + place);
  EXPECT_EQ(FormatRuntimeError(FileError(162, here)), "Runtime error 162 at " + place);
  EXPECT_EQ(SourceFileCode("/any/where/file_error_test.cpp"), SourceFileCode("file_error_test.cpp"));
  EXPECT_EQ(SourceFileCode("c:\\tree\\file_error_test.cpp"), SourceFileCode("file_error_test.cpp"));
}

}  // namespace
}  // namespace nibblewire
