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

}  // namespace nibblewire
