// SPDX-License-Identifier: GPL-3.0-or-later
// The server's run: start-up, the command loop that reads one request letter
// at a time and runs its handler to the end, and the orderly shut-down on X.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <cstdio>
#include <memory>
#include <string>

#include "console/console.h"
#include "port/port.h"
#include "state/server_state.h"

namespace nibblewire {

// Makes the port backend for the address that the first argument selected;
// throws PortUnavailable when the port cannot be reached.
using PortOpener = std::function<std::unique_ptr<Port>(std::uint16_t link_port)>;

struct ServerSetting {
  const char* first_argument = nullptr;  // the port choice: "2", "3", "4" or anything else
  std::filesystem::path root;            // drive C's root: the directory started in
  PortOpener open_port;
  Console* console = nullptr;
  std::FILE* request_log = nullptr;  // --verbose: one line per request (stderr); nullptr for none
  std::filesystem::path scratch{};   // --scratch: the scratch directory; empty for TEMP, or a private one
  TapeMachine* machine = nullptr;    // the emulated 48K's ROM, prepared; nullptr for none
};

// Start-up, the command loop until X, and shut-down; returns the exit code 0.
// A failed file operation ends it with FileError.
int RunServer(const ServerSetting& setting);

// Start-up on a fresh state: the scratch directory made when it is missing,
// drive C current with its directory as it was, the screen cleared black,
// and the ScratchTape created empty (a stale one that holds anything kept
// first, as SAVED-<n>.TAP beside it) and opened as the CurrentTape. The servers, the test fixtures and the fuzz harness all start
// through it; a console that is no terminal writes nothing.
void StartUp(ServerState& state, Console& console);

// Runs the handler of one request letter (already upper-cased). Returns
// false after X, which the caller follows with the shut-down.
bool RunCommand(ServerState& state, std::uint8_t letter);

// That line, without "nibblewire: ": the letter, the name, mask or text
// (escaped), the blocks and bytes sent or saved, and what was refused or
// dropped.
std::string DescribeRequest(std::uint8_t letter, const ServerState& state);

}  // namespace nibblewire
