// SPDX-License-Identifier: GPL-3.0-or-later
// The one failure and its report: every errno the platform meets becomes its
// DOS number (device faults 150 write-protected, 152 not ready, 162 general
// failure), the report of a failed call names the number and the call site's
// address, whatever line the call stands on, and the line after it
// tells refusals of one DOS number apart by the host's own reason, with the
// path escaped.
#include "dos/file_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <source_location>
#include <string>

#include "dos/dos_disk.h"
#include "host/log_text.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/temp_root.h"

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

// The addresses below were worked out apart from the code under test: FNV-1a
// folded to 16 bits, of the base name "file_error_test.cpp" (904A) and of
// the function, the service and the step, each ended by a byte 0.
TEST(FormatRuntimeError, NumberAndTheCallSitesAddress) {
  testing::TempRoot root;
  DosDisk disk(root.path());
  const auto report = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const FileError& error) {
      return FormatRuntimeError(error);
    }
    return std::string("no failure");
  };
  // Two calls of one service in one function share an address, whatever
  // their lines; a step of its own gives the second its own address.
  EXPECT_EQ(report([&] { disk.Open("NONE.TAP", RecordSize::Byte); }), "Runtime error 002 at 904A:E78B!\r\n");
  EXPECT_EQ(report([&] { disk.Open("OTHER.TAP", RecordSize::Byte); }), "Runtime error 002 at 904A:E78B!\r\n");
  EXPECT_EQ(report([&] { disk.Open("NONE.TAP", RecordSize::Byte, CallStep("again")); }),
            "Runtime error 002 at 904A:5B1C!\r\n");
}

TEST(FormatRuntimeError, ThreeDigitsAndUpperCaseHex) {
  const std::source_location here = std::source_location::current();
  EXPECT_EQ(FormatRuntimeError(FileError(5, here)), "Runtime error 005 at 904A:7E9E!\r\n");
  EXPECT_EQ(FormatRuntimeError(FileError(162, here)), "Runtime error 162 at 904A:7E9E!\r\n");
  EXPECT_EQ(SourceFileCode("/any/where/file_error_test.cpp"), SourceFileCode("file_error_test.cpp"));
  EXPECT_EQ(SourceFileCode("c:\\tree\\file_error_test.cpp"), SourceFileCode("file_error_test.cpp"));
}

// Refusals that DOS numbers alike, each with its host reason beside the
// number: a folder the server may not write, a directory not empty, a
// directory where a file is wanted, a full disk, a read-only file system.
TEST(FormatFileErrorReason, NamesTheHostReasonBesideTheDosMeaning) {
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem&, DosDisk&)> run;
    const char* line;
  };
  const Case cases[] = {
      {"a folder the server may not write",
       [](MemoryFileSystem& memory, DosDisk& disk) {
         memory.AddDirectory("RO");
         memory.SetPermissions("RO", 0400);
         disk.MakeDirectory("RO\\NEW");
       },
       "nibblewire: cannot make RO/NEW in the served folder: permission denied (DOS 5, access denied)\n"},
      {"a directory that holds a file",
       [](MemoryFileSystem& memory, DosDisk& disk) {
         memory.AddFile("FULL/KEEP.TAP");
         disk.RemoveDirectory("FULL");
       },
       "nibblewire: cannot remove FULL in the served folder: directory not empty (DOS 5, access denied)\n"},
      {"a directory where a file is wanted",
       [](MemoryFileSystem& memory, DosDisk& disk) {
         memory.AddDirectory("GAMES.TAP");
         disk.Open("GAMES.TAP", RecordSize::Byte);
       },
       "nibblewire: cannot open GAMES.TAP in the served folder: is a directory (DOS 5, access denied)\n"},
      {"a directory where a file is wanted, on a write-protected disk",
       [](MemoryFileSystem& memory, DosDisk& disk) {
         memory.AddDirectory("GAMES.TAP");
         disk.WriteProtect();
         disk.Open("GAMES.TAP", RecordSize::Byte);
       },
       "nibblewire: cannot open GAMES.TAP in the served folder: is a directory (DOS 5, access denied)\n"},
      {"a name that is taken",
       [](MemoryFileSystem& memory, DosDisk& disk) {
         memory.AddFile("GAMES");
         disk.MakeDirectory("games");
       },
       "nibblewire: cannot make GAMES in the served folder: file exists (DOS 5, access denied)\n"},
      {"a full disk",
       [](MemoryFileSystem& memory, DosDisk& disk) {
         memory.FailNext("open", "NEW.TAP", ENOSPC);
         disk.Create("NEW.TAP", RecordSize::Byte);
       },
       "nibblewire: cannot create NEW.TAP in the served folder: no space left on device (error 101, disk full)\n"},
      {"a read-only file system",
       [](MemoryFileSystem& memory, DosDisk& disk) {
         memory.FailNext("mkdir", "NEW", EROFS);
         disk.MakeDirectory("NEW");
       },
       "nibblewire: cannot make NEW in the served folder: read-only file system (error 150, disk "
       "write-protected)\n"},
      {"a file on the way",
       [](MemoryFileSystem& memory, DosDisk& disk) {
         memory.AddFile("TEMP");
         disk.Create("TEMP\\UNKNOWN", RecordSize::Byte);
       },
       "nibblewire: cannot create TEMP/UNKNOWN in the served folder: not a directory (DOS 3, path not found)\n"},
      {"the current directory, a refusal of DOS's own",
       [](MemoryFileSystem& memory, DosDisk& disk) {
         memory.AddDirectory("SUB");
         disk.ChangeDirectory("SUB");
         disk.RemoveDirectory("\\SUB");
       },
       "nibblewire: cannot remove SUB in the served folder: the current directory cannot be removed (DOS 16)\n"},
      {"a name with a terminal's escape in it",
       [](MemoryFileSystem&, DosDisk& disk) { disk.MakeDirectory("A\x1b[2J\x9b"); },
       "nibblewire: cannot make A\\x1b[2J\\x9b in the served folder: path not found (DOS 3)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem memory;
    DosDisk disk(memory);
    try {
      c.run(memory, disk);
      ADD_FAILURE() << "the operation succeeded";
    } catch (const FileError& error) {
      EXPECT_EQ(FormatFileErrorReason(error), c.line);
    }
  }
}

TEST(EscapeForLog, KeepsPrintableAsciiAndEscapesEveryOtherByte) {
  EXPECT_EQ(EscapeForLog("c:\\temp\\unknown"), "c:\\temp\\unknown");
  EXPECT_EQ(EscapeForLog(" ~"), " ~");
  EXPECT_EQ(EscapeForLog(std::string("\x1b[31mA\0\x7f\x80\xff\r\n", 12)), "\\x1b[31mA\\x00\\x7f\\x80\\xff\\x0d\\x0a");
}

}  // namespace
}  // namespace nibblewire
