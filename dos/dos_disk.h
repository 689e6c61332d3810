// SPDX-License-Identifier: GPL-3.0-or-later
// DOS drive C on a host file system: the file services (create, open, read
// and write in records of 1 or 128 bytes, seek, position, size, close, erase)
// and the directory services (find first / find next with an attribute mask,
// the current directory of a drive, select disk, change, make and remove
// directory) that the request handlers use.
//
// Drive C's root is the root of the host file system; nothing resolves above
// it. DOS names reach host entries without regard to case, and host names
// that are not valid 8.3 names get short aliases (MANICM~1.TAP). Each host
// directory is read once and kept until it changes (dos/directory_index.h).
// Every file and directory operation that fails throws FileError with its DOS
// number and the caller's call site; searches and the current-directory query
// never throw.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/file_error.h"
#include "host/host_file_system.h"

namespace nibblewire {

// Attribute bits of a directory entry.
inline constexpr std::uint8_t kAttributeReadOnly = 1;
inline constexpr std::uint8_t kAttributeHidden = 2;
inline constexpr std::uint8_t kAttributeSystem = 4;
inline constexpr std::uint8_t kAttributeVolume = 8;
inline constexpr std::uint8_t kAttributeDirectory = 16;
inline constexpr std::uint8_t kAttributeArchive = 32;
// Attribute masks of searches.
inline constexpr std::uint8_t kSearchEveryKind = 63;
inline constexpr std::uint8_t kSearchAllButDirectories = 47;
inline constexpr std::uint8_t kSearchDirectories = 16;

// Record sizes of an open file: single bytes, or the 128-byte records of the
// bulk transfers.
enum class RecordSize : int { Byte = 1, Block = 128 };

// One match of a directory search: its DOS name (NAME.EXT, or NAME without a
// dot) and its attribute byte.
struct DosEntry {
  std::string name;
  std::uint8_t attribute = 0;
};

// An open file: either closed or open on one host file, with a position
// counted in records. Two handles on one file see each other's writes at
// once: nothing is buffered.
class DosFile {
 public:
  using Where = CallSite;
  DosFile() = default;
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile();  // an open file is closed, any failure to close it ignored

  bool IsOpen() const { return handle_ >= 0; }
  RecordSize record_size() const { return record_size_; }
  // Opened on a write-protected disk: every write fails with 150.
  bool write_protected() const { return write_protected_; }

  // Every call below on a closed file fails with 103.
  void Close(Where where = Where::current());
  // Reads records.size() / record size whole records at the position and
  // moves past them; fewer records than asked for fail with 100.
  void Read(std::span<std::uint8_t> records, Where where = Where::current());
  std::uint8_t ReadByte(Where where = Where::current());  // one record of a byte file
  // Reads at most bytes.size() bytes of a byte file at the position and moves
  // past them; returns how many there were, fewer only where the file ends.
  std::size_t ReadUpTo(std::span<std::uint8_t> bytes, Where where = Where::current());
  // Writes whole records at the position; a short write (disk full) fails with 101.
  void Write(std::span<const std::uint8_t> records, Where where = Where::current());
  void WriteByte(std::uint8_t value, Where where = Where::current());
  // Position and size in records; the size counts whole records only.
  void Seek(std::int32_t record, Where where = Where::current());
  std::int32_t Position(Where where = Where::current()) const;
  std::int32_t Size(Where where = Where::current()) const;
  // False once the host file has no name left on the disk (removed while
  // open) or the file is closed. A query: never throws.
  bool IsOnDisk() const;
  // The identity and modification time of the host file, which tell a file
  // changed since it was last read; nothing when closed or not told. A query:
  // never throws.
  std::optional<HostStamp> Stamp() const;
  // Cuts the file to record records; the position stays where it was.
  void Truncate(std::int32_t record, Where where = Where::current());
  // Returns once what was written is on the disk, not in the host's cache alone.
  void Flush(Where where = Where::current());

 private:
  friend class DosDisk;
  friend class SaveCutBack;
  friend class ExclusiveFileLock;
  DosFile(HostFileSystem& host, int handle, RecordSize record_size, bool write_protected)
      : host_(&host), handle_(handle), record_size_(record_size), write_protected_(write_protected) {}
  void Release();
  HostFileSystem* host_ = nullptr;
  int handle_ = -1;
  RecordSize record_size_ = RecordSize::Byte;
  bool write_protected_ = false;
  std::int64_t position_ = 0;  // in records
};

// How much of the attribute byte a search looks up. KindOnly leaves the
// read-only bit of files clear without asking the host, for a listing that
// shows names alone.
enum class AttributeDetail { Full, KindOnly };

// The state of one search between find first and find next.
class DirectoryListing;

// The state of one search between find first and find next: the listing it
// searched, kept as it was, and its matches as places in it.
class DosSearch {
 public:
  std::optional<DosEntry> Next();

  struct Match {
    std::uint32_t entry;  // an index of the listing's entries
    std::uint8_t attribute;
  };

 private:
  friend class DosDisk;
  std::shared_ptr<const DirectoryListing> listing_;
  std::vector<DosEntry> dots_;  // "." and "..", those that matched, first
  std::vector<Match> matches_;
  std::size_t next_ = 0;
};

class DosDisk {
 public:
  using Where = CallSite;
  // root: the host directory that is drive C's root, served through the
  // POSIX file system; resolved once, here.
  explicit DosDisk(const std::filesystem::path& root);
  // Drive C on a host file system that outlives the disk.
  explicit DosDisk(HostFileSystem& host);
  ~DosDisk();
  DosDisk(const DosDisk&) = delete;
  DosDisk& operator=(const DosDisk&) = delete;

  // Creates the file empty (emptying one that exists) and returns it open
  // for reading and writing at position 0.
  DosFile Create(std::string_view name, RecordSize record_size, Where where = Where::current());
  // Opens an existing file for reading and writing at position 0.
  DosFile Open(std::string_view name, RecordSize record_size, Where where = Where::current());
  // Erases a file once no other process holds its exclusive lock (a save
  // in progress in another server), waiting for that as long as it lasts.
  void Erase(std::string_view name, Where where = Where::current());
  // Rename (56h): gives an existing file a new name, which must name no
  // entry yet (5 when one is there); the new name may be one that no 8.3
  // name can be, which then shows under its alias.
  void Rename(std::string_view from, std::string_view to, Where where = Where::current());
  // True when name reaches the host file that file is open on, however the
  // name is spelt ("GAME.TAP", ".\\game.tap", "C:\\GAME.TAP"). A query: never throws.
  bool NamesOpenFile(std::string_view name, const DosFile& file) const;

  // Find first (4Eh): pattern may carry a drive and a relative or absolute
  // path; its last part is matched by DOS 8.3 wildcard rules. Entries come in
  // ascending order of their DOS names, "." and ".." first in a
  // subdirectory. Directories come only when the mask holds 16.
  std::optional<DosEntry> FindFirst(std::string_view pattern, std::uint8_t attribute_mask, DosSearch& search,
                                    AttributeDetail detail = AttributeDetail::Full);
  // Find first for the directories alone, "." and ".." included: those
  // entries of a search for directories whose attribute is 16, without the
  // plain files that such a search also returns, so that a folder of many
  // files and few subdirectories hands over only the few.
  std::optional<DosEntry> FindFirstSubdirectory(std::string_view pattern, DosSearch& search);
  // Find next (4Fh).
  std::optional<DosEntry> FindNext(DosSearch& search) { return search.Next(); }
  // Find first for its status alone: true when anything matches.
  bool Finds(std::string_view pattern, std::uint8_t attribute_mask) {
    DosSearch search;
    return FindFirst(pattern, attribute_mask, search).has_value();
  }

  // A request of the Spectrum's begins: a folder read or changed while its
  // change is still within two ticks of the host's clock is used on for
  // the rest of the request, and read again by the next one.
  void BeginRequest();

  // The current directory of a drive (47h): the path below the root without
  // a leading '\' ("" at the root, "TAPES\GAMES" below it). drive: 0 for the
  // current drive, 1 for A, 3 for C. Nothing for a drive that does not exist.
  std::optional<std::string> CurrentDirectory(std::uint8_t drive) const;
  // Select disk (0Eh), drive 0 = A. Drive C is the only one, so this changes
  // nothing, as DOS ignores a drive that does not exist.
  void SelectDisk(std::uint8_t drive);
  // Change (3Bh), make (39h) and remove (3Ah) directory. A drive prefix names
  // the drive; one that does not exist fails with 15. Paths are cut to 127
  // characters first.
  void ChangeDirectory(std::string_view path, Where where = Where::current());
  void MakeDirectory(std::string_view path, Where where = Where::current());
  void RemoveDirectory(std::string_view path, Where where = Where::current());

  // A disk that the server may not write, as a floppy with its tab open:
  // from here on create, erase, rename, make and remove directory, and every
  // write to a file, fail with the critical error 150 (write-protected),
  // while open takes existing files for reading alone.
  void WriteProtect() { write_protected_ = true; }
  bool WriteProtected() const { return write_protected_; }
  // True when a directory (a path, "c:\\" for the root) exists and the
  // server may make and remove entries in it, by the same rule that marks
  // files read-only. A query: never throws.
  bool MayWriteIn(std::string_view directory);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool write_protected_ = false;
};

}  // namespace nibblewire
