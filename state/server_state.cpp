#include "state/server_state.h"

namespace nibblewire {

void OpenCurrentTapeFile(ServerState& state, std::source_location where) {
  state.CurrentTape.file = state.disk.Open(state.CurrentTape.name, RecordSize::Byte, where);
}

void MakeScratchTapeCurrent(ServerState& state, std::source_location where) {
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
  std::fflush(stream);
}

}  // namespace nibblewire
