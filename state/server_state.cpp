// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/server_state.h"

namespace nibblewire {

// Maps tape names to the disk holding their file, and prints the server's own messages. The
// current tape is opened by its name, and only the scratch tape's name is redirected, so switching
// to it means closing the old file, changing the name and reopening.
ScratchLocation LocateScratchTape(ServerState& state) {
  if (state.scratch_disk != nullptr) return {*state.scratch_disk, kOwnScratchDirectory, kOwnScratchFile};
  return {state.disk, kScratchDirectory, kScratchTapeName};
}

DosFile OpenTapeFile(ServerState& state, std::string_view name, RecordSize record_size, CallSite where) {
  if (name == kScratchTapeName) {
    const ScratchLocation scratch = LocateScratchTape(state);
    return scratch.disk.Open(scratch.file, record_size, where);
  }
  return state.disk.Open(name, record_size, where);
}

void OpenCurrentTapeFile(ServerState& state, CallSite where) {
  state.CurrentTape.file = OpenTapeFile(state, state.CurrentTape.name, RecordSize::Byte, where);
  // Back to whole_to -1, so the next MendChainEnd starts from offset 0; a save that reopens midway
  // must keep its own copy.
  state.CurrentTape.chain = ChainRecord{};
}

void MakeScratchTapeCurrent(ServerState& state, CallSite where) {
  state.CurrentTape.file.Close(where);
  state.CurrentTape.name = std::string(kScratchTapeName);
  OpenCurrentTapeFile(state, where);
}

void WriteServerLine(const ServerState& state, std::string_view text, std::FILE* stream) {
  const std::string line = "nibblewire: " + std::string(text);
  if (state.console != nullptr) {
    state.console->WriteLine(stream, line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  // Without the flush, a buffered stream such as a log file could hold the line back.
  std::fflush(stream);
}

}  // namespace nibblewire
