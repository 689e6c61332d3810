// The server's run: start-up, the command loop that reads one request letter
// at a time and runs its handler to the end, and the orderly shut-down on X.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/console.h"
#include "platform/port.h"
#include "server/server_state.h"

namespace nibblewire {

// Makes the port backend for the address that the first argument selected;
// throws PortUnavailable when the port cannot be reached.
using PortOpener = std::function<std::unique_ptr<Port>(std::uint16_t link_port)>;

struct ServerSetting {
  const char* first_argument = nullptr;  // the port choice: "2", "3", "4" or anything else
  std::filesystem::path root;            // drive C's root: the directory started in
  PortOpener open_port;
  Console* console = nullptr;
};

// Start-up, the command loop until X, and shut-down; returns the exit code 0.
// A failed file operation ends it with FileError.
int RunServer(const ServerSetting& setting);

// Start-up on a fresh state: the scratch directory made when it is missing,
// drive C current with its directory as it was, the screen cleared black,
// and the ScratchTape created empty (a stale one emptied) and opened as the
// CurrentTape. The servers, the test fixtures and the fuzz harness all start
// through it; a console that is no terminal writes nothing.
void StartUp(ServerState& state, Console& console);

// Runs the handler of one request letter (already upper-cased). Returns
// false after X, which the caller follows with the shut-down.
bool RunCommand(ServerState& state, std::uint8_t letter);

// The command loop alone, on a state that start-up prepared: returns after X.
void RunCommandLoop(ServerState& state);

}  // namespace nibblewire
