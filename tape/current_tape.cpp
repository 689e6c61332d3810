// SPDX-License-Identifier: GPL-3.0-or-later
#include "tape/current_tape.h"

#include <string>

#include "link/request_framing.h"
#include "state/server_state.h"

namespace nibblewire {
namespace {

constexpr std::string_view kTapeExtension = ".TAP";
constexpr std::string_view kEraseExtension = ".tap";
// The one other extension E takes as it stands: a .TZX image's, in any case.
constexpr std::string_view kTzxExtension = ".TZX";

// A name keeps what it came with when its fourth-last character is a dot, so
// that a snapshot (GAME.Z80, GAME.SNA) can be chosen by its full name.
bool HasThreeCharacterExtension(std::string_view name) {
  return name.size() >= 4 && name[name.size() - 4] == '.';
}

// Letters compared without regard to case, as the DOS file system matches names.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperCaseLetter(a[i]) != UpperCaseLetter(b[i])) return false;
  }
  return true;
}

bool EndsInTzxExtension(std::string_view name) {
  return name.size() >= kTzxExtension.size() &&
         SameNameIgnoringCase(name.substr(name.size() - kTzxExtension.size()), kTzxExtension);
}

}  // namespace

void OpenTape(ServerState& state) {
  std::string& name = state.CurrentTape.name;
  // The previous file stays open until the whole name has arrived.
  ReceiveText(state.port, name, LetterCase::UpperCase);
  if (name.empty()) name = std::string(kDefaultTapeName);
  state.CurrentTape.file.Close();
  if (!HasThreeCharacterExtension(name)) AppendText(name, kTapeExtension);
  if (!state.disk.Finds(name, kSearchEveryKind))
    state.disk.Create(name, RecordSize::Byte).Close(CallStep("the new image"));
  OpenCurrentTapeFile(state);
}

void EraseTape(ServerState& state) {
  std::string erase_name;
  ReceiveText(state.port, erase_name, LetterCase::AsSent);
  if (erase_name.empty()) erase_name = std::string(kDefaultEraseName);
  if (!EndsInTzxExtension(erase_name)) AppendText(erase_name, kEraseExtension);
  state.note.text = erase_name;
  state.note.outcome = "not found";
  if (!state.disk.Finds(erase_name, kSearchEveryKind)) return;
  state.note.outcome = "erased";
  // The current image is also the one a differently spelt name reaches
  // (".\\game"): erasing it under the open file would leave L serving, and S
  // saving into, a file that is no longer on the disk.
  const bool is_current = SameNameIgnoringCase(erase_name, state.CurrentTape.name) ||
                          state.disk.NamesOpenFile(erase_name, state.CurrentTape.file);
  if (is_current) state.CurrentTape.file.Close();
  state.disk.Erase(erase_name);
  if (is_current) {
    state.CurrentTape.name = std::string(kScratchTapeName);
    OpenCurrentTapeFile(state);
  }
}

}  // namespace nibblewire
