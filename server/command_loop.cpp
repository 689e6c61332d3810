// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/command_loop.h"

#include "disk/catalogue.h"
#include "disk/directory_commands.h"
#include "host/log_text.h"
#include "link/nibble_link.h"
#include "link/request_framing.h"
#include "port/server_claim.h"
#include "server/scratch_place.h"
#include "snapshot/own_loader_tape.h"
#include "snapshot/sna_reader.h"
#include "snapshot/z80_reader.h"
#include "tape/current_tape.h"
#include "tape/tape_loading.h"
#include "tape/tape_saving.h"
#include "tape/tzx_loading.h"

#include <cstdio>
#include <string>

namespace nibblewire {
namespace {

// Console colours of the PC text palette.
constexpr int kBlack = 0;

// L on the current name: its last character, compared exactly, says what the
// current file is. Any other name, the ScratchTape's among them, does nothing
// and sends nothing.
void LoadByCurrentName(ServerState& state) {
  const std::string& name = state.CurrentTape.name;
  if (name.empty()) return;
  switch (name.back()) {
    case 'P':
      LoadTapeBlock(state);
      break;
    case 'X':
      if (!LoadOwnLoaderTape(state)) LoadTzxBlock(state);
      break;
    case '0':
      ReadZ80Snapshot(state);
      break;
    case 'A':
      ReadSnaSnapshot(state);
      break;
    default:
      break;
  }
}

void ShutDown(ServerState& state, Console& console) {
  // White text on the PC; on a terminal its own colours, whatever they are.
  console.RestoreColours();
  console.Clear();
  state.CurrentTape.file.Close();
  // What S put in the scratch tape is the Spectrum user's work: it stays.
  KeepScratchTape(state);
  // Created anew first, so that the erase finds it whatever happened to it.
  const ScratchLocation scratch = LocateScratchTape(state);
  scratch.disk.Create(scratch.file, RecordSize::Byte).Close(CallStep("the emptied scratch tape"));
  scratch.disk.Erase(scratch.file);
}

// The command loop alone, on a state that start-up prepared: returns after X.
// With a request log, each request ends with one line there.
void RunCommandLoop(ServerState& state) {
  for (;;) {
    const auto letter = static_cast<std::uint8_t>(
        UpperCaseLetter(static_cast<char>(ReceiveByte(state.port, ReceiveMode::CommandMode))));
    state.note = RequestNote{};
    const bool go_on = RunCommand(state, letter);
    if (state.request_log != nullptr) WriteServerLine(state, DescribeRequest(letter, state), state.request_log);
    if (!go_on) return;
  }
}

}  // namespace

void StartUp(ServerState& state, Console& console) {
  DosDisk& disk = state.disk;
  const ScratchLocation scratch = LocateScratchTape(state);
  // A scratch directory of its own is there already: it is that disk's root.
  if (state.scratch_disk == nullptr && !disk.Finds(kScratchDirectory, kSearchEveryKind)) {
    disk.MakeDirectory(kScratchDirectory);
  }
  state.CurrentDrive = 3;
  disk.ChangeDirectory("c:.\\");  // drive C current, its directory as it was
  state.CurrentTape.name = std::string(kScratchTapeName);
  console.SetForeground(kBlack);
  console.SetBackground(kBlack);
  console.Clear();
  // A scratch tape left by a server that was killed is kept before the
  // stale file is emptied.
  KeepScratchTape(state);
  scratch.disk.Create(scratch.file, RecordSize::Byte).Close();
  OpenCurrentTapeFile(state);
  console.Clear();
}

bool RunCommand(ServerState& state, std::uint8_t letter) {
  state.disk.BeginRequest();
  switch (letter) {
    case 'C':
      RunDirectoryCommand(state);
      return true;
    case 'D':
      ListCatalogue(state);
      return true;
    case 'E':
      EraseTape(state);
      return true;
    case 'L':
      LoadByCurrentName(state);
      return true;
    case 'O':
      OpenTape(state);
      return true;
    case 'S':
      SaveTapeBlock(state);
      return true;
    case 'X':
      return false;
    default:  // not a request letter: nothing is sent
      return true;
  }
}

std::string DescribeRequest(std::uint8_t letter, const ServerState& state) {
  const RequestNote& note = state.note;
  std::string line;
  if (std::string_view("CDELOSX").find(static_cast<char>(letter)) == std::string_view::npos) {
    char text[48];
    std::snprintf(text, sizeof text, "letter 0x%02X: no request, ignored", letter);
    return text;
  }
  line = std::string(1, static_cast<char>(letter));
  // O names the image it made current; L and S the one they read or wrote.
  const std::string& shown = letter == 'O' || letter == 'L' || letter == 'S' ? state.CurrentTape.name : note.text;
  if (!shown.empty()) line += " \"" + EscapeForLog(shown) + "\"";
  std::string details;
  auto add = [&details](const std::string& part) { details += (details.empty() ? ": " : ", ") + part; };
  if (letter == 'L' && note.blocks == 0) add("no tape image or snapshot current: nothing sent");
  if (note.blocks > 0) add(std::to_string(note.blocks) + (note.blocks == 1 ? " block" : " blocks"));
  if (note.bytes > 0) add(std::to_string(note.bytes) + (letter == 'S' ? " bytes saved" : " bytes sent"));
  if (!note.outcome.empty()) add(EscapeForLog(note.outcome));
  return line + details;
}

int RunServer(const ServerSetting& setting) {
  Console& console = *setting.console;
  console.Prepare();
  const FolderClaim folder_claim(setting.root);  // one server per folder: before the port or the disk is touched
  const std::uint16_t link_port = SelectLinkPort(setting.first_argument);
  std::unique_ptr<Port> port = setting.open_port(link_port);
  console.Clear();
  DosDisk disk(setting.root);
  ScratchPlace scratch(disk, setting.scratch, stderr);
  ServerState state(*port, disk);
  scratch.Serve(state);
  state.request_log = setting.request_log;
  state.console = &console;
  if (setting.machine != nullptr) state.machine = std::move(*setting.machine);
  StartUp(state, console);
  RunCommandLoop(state);
  ShutDown(state, console);
  return 0;
}

}  // namespace nibblewire
