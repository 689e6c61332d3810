// SPDX-License-Identifier: GPL-3.0-or-later
// The program-wide state of the server, owned by the command loop and passed
// by reference to every handler: the port (which holds its own address, as
// SelectLinkPort chose it at start-up), the current tape image, the current
// drive, the transfer buffer and the disk.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "dos/dos_disk.h"
#include "dos/file_error.h"
#include "port/port.h"
#include "state/transfer_buffer.h"

namespace nibblewire {

// Whole 128-byte records a bulk transfer puts in the TransferBuffer at most.
inline constexpr std::int32_t kRecordBytes = 128;
inline constexpr std::int32_t kMaxBufferRecords = 390;

inline constexpr std::string_view kScratchDirectory = "c:\\temp";
// The ScratchTape: current whenever no other image is. Its name ends in "n",
// so L does nothing while it is current.
inline constexpr std::string_view kScratchTapeName = "c:\\temp\\unknown";
// A scratch directory outside the served folder (one the server may not
// write, or --scratch) is a disk of its own, which drive C does not show;
// there the directory is that disk's root and the file this one. The
// CurrentTape name stays kScratchTapeName wherever the file lives.
inline constexpr std::string_view kOwnScratchDirectory = "c:\\";
inline constexpr std::string_view kOwnScratchFile = "c:\\unknown";

// What S has found of the current image's chain of blocks, so that the
// next save reads only the heads of blocks added since: the chain is whole
// up to whole_to (-1 while it has not been followed since the image was
// opened), or it breaks before the file's end and is appended to as it is.
struct ChainRecord {
  std::int64_t whole_to = -1;
  bool broken = false;
};

// The current image: its name (a text of at most 255 characters) and the one
// file open on it between requests, in byte records. The file's position is
// the tape's read head.
struct TapeState {
  std::string name;
  DosFile file;
  ChainRecord chain;
};

// What one request did, for the line --verbose writes after it: the name,
// mask or text it received, the blocks and bytes it sent or saved, and what
// it refused or dropped and why. Each handler fills in what it knows.
struct RequestNote {
  std::string text;
  int blocks = 0;
  std::int64_t bytes = 0;
  std::string outcome;
};

// The path a .TZX image takes at L, as its first L found it.
enum class TapePath : std::uint8_t {
  RomBlocks,    // block by block, as every .TAP: its program reads nothing but the ROM's way
  OwnLoader,    // its program read the tape with a loader of its own: the loaded state goes out as a snapshot
  NotLoadable,  // the snapshot path's loader marked bad, so that the Spectrum reports a tape loading error
};

// What the first L found of the current .TZX image, kept while its file stays
// the same (the same host file, modification time and size), so that another
// L, or O of the same tape again, costs no second simulated load. One image
// at a time: the loaded state's MemoryImage (48K, stub built) and a line.
struct TapeFinding {
  HostStamp stamp;
  std::int64_t size = -1;  // -1: nothing found yet
  TapePath path = TapePath::RomBlocks;
  bool simulated = false;           // false: a tape of ROM-timed blocks alone, never run
  std::string reason;               // NotLoadable: why; RomBlocks of a simulated tape: what was seen
  std::vector<std::uint8_t> image;  // OwnLoader: TransferBuffer indices 256.. of the MemoryImage
};

// The emulated 48K that runs a tape with its own loader: its ROM (empty
// when none could be read, problem then says why), the Spectrum time after
// which a load is given up (0: the machine's own 20 minutes), and a count of
// the simulated loads run.
struct TapeMachine {
  std::vector<std::uint8_t> rom;
  std::string problem;
  std::uint64_t max_tstates = 0;
  std::uint64_t simulations = 0;
  TapeFinding finding;
};

// The program-wide variables of the design keep the names its pages use
// (CurrentTape, CurrentDrive, TransferBuffer: docs/architecture.md's
// glossary), so that a reader finds them under those words; what the server
// keeps beside them is named as members are everywhere else.
struct ServerState {
  ServerState(Port& port_in, DosDisk& disk_in) : port(port_in), disk(disk_in) {}
  ServerState(const ServerState&) = delete;
  ServerState& operator=(const ServerState&) = delete;

  Port& port;
  DosDisk& disk;
  TapeState CurrentTape;
  std::int16_t CurrentDrive = 3;  // 1 = A, 3 = C, 0 = the platform's current drive
  RequestNote note;                 // of the request being served
  std::FILE* request_log = nullptr;  // --verbose: one line per request; nullptr for none
  Console* console = nullptr;        // the screen the server blanks; nullptr for none
  DosDisk* scratch_disk = nullptr;   // the ScratchTape's own disk; nullptr: TEMP on drive C
  std::string scratch_directory;     // that disk's host directory, as messages show it
  TapeMachine machine;               // the emulated 48K for tapes with their own loaders

 private:
  // The TransferBuffer has an allocation of its own, so that an index that
  // strays outside it meets the allocator's bounds (and the sanitizers' red
  // zones) rather than the other fields of the state.
  std::unique_ptr<std::array<std::uint8_t, kTransferBufferSize>> transfer_buffer_ =
      std::make_unique<std::array<std::uint8_t, kTransferBufferSize>>();

 public:
  std::array<std::uint8_t, kTransferBufferSize>& TransferBuffer = *transfer_buffer_;
};

// The ScratchTape's directory and file, and the disk that holds them.
struct ScratchLocation {
  DosDisk& disk;
  std::string_view directory;
  std::string_view file;
};
ScratchLocation LocateScratchTape(ServerState& state);

// Opens the file that a name of the CurrentTape names, at position 0: the
// ScratchTape's wherever it lives, any other on drive C.
DosFile OpenTapeFile(ServerState& state, std::string_view name, RecordSize record_size,
                     CallSite where = CallSite::current());
// Opens the file of the CurrentTape name as its file, in byte records for
// reading and writing, at position 0; its chain of blocks is not yet known.
void OpenCurrentTapeFile(ServerState& state, CallSite where = CallSite::current());
// Closes the current file and makes the ScratchTape current, opened as it
// is, not emptied.
void MakeScratchTapeCurrent(ServerState& state, CallSite where = CallSite::current());

// One line of the server's own, "nibblewire: " and the text, on standard
// error or the stream given (the request log), readable on the screen the
// server blanks. A name from the cable or the disk goes into the text
// through EscapeForLog (host/log_text.h).
void WriteServerLine(const ServerState& state, std::string_view text, std::FILE* stream = stderr);

}  // namespace nibblewire
