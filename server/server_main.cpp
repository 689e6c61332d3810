// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/server_main.h"

#include <cstdio>
#include <memory>
#include <system_error>

#include "console/process_signals.h"
#include "dos/file_error.h"
#include "port/printer_port.h"
#include "port/server_claim.h"
#include "port/virtual_cable.h"
#include "server/machine_rom.h"
#include "server/port_check_report.h"
#include "server/scratch_place.h"

namespace nibblewire {
namespace {

namespace fs = std::filesystem;

// The folder to serve, absolute; nothing after one line on standard error
// when it is not a directory that can be reached.
std::optional<fs::path> RootToServe(ServerProgram program, const fs::path& asked) {
  std::error_code error;
  // No directory asked for means the current one, which is already absolute and needs no further
  // test.
  if (asked.empty()) {
    fs::path current = fs::current_path(error);
    if (!error) return current;
    std::fprintf(stderr, "%s: cannot find the directory to serve: %s\n", ProgramName(program), error.message().c_str());
    return std::nullopt;
  }
  const fs::file_status status = fs::status(asked, error);
  const char* reason = nullptr;
  // This test comes before the one on error because a missing path may set error too; the other
  // way round, the user would get the system's message instead of the plain reason.
  if (status.type() == fs::file_type::not_found) {
    reason = "no such directory";
  } else if (error) {
    std::fprintf(stderr, "%s: cannot serve %s: %s\n", ProgramName(program), asked.c_str(), error.message().c_str());
    return std::nullopt;
  } else if (status.type() != fs::file_type::directory) {
    reason = "not a directory";
  }
  if (reason) {
    std::fprintf(stderr, "%s: cannot serve %s: %s\n", ProgramName(program), asked.c_str(), reason);
    return std::nullopt;
  }
  // A relative path is resolved against the current directory: "tapes" asked for in /srv becomes
  // /srv/tapes.
  return fs::absolute(asked, error);
}

PortOpener OpenerFor(ServerProgram program, const CommandLine& line) {
  // Nothing is opened here: the caller gets a function to call once it has the port address. The
  // lambda holds its own copy of the cable, so it does not depend on the life of line.
  if (program == ServerProgram::Printer) return OpenPrinterPort;
  return [cable = line.cable](std::uint16_t link_port) { return std::make_unique<VirtualCablePort>(cable, link_port); };
}

}  // namespace

int ServerMain(ServerProgram program, int argc, char** argv) {
  const CommandLine line = ParseCommandLine(program, argc, argv);
  switch (line.action) {
    case CommandLineAction::Help:
      std::fputs(UsageText(program).c_str(), stdout);
      return 0;
    case CommandLineAction::Version:
      std::fputs(VersionText(program).c_str(), stdout);
      return 0;
    case CommandLineAction::UsageError:
      std::fprintf(stderr, "%s: %s\n%s", ProgramName(program), line.error.c_str(), UsageText(program).c_str());
      return kExitUsage;
    // Check and Serve are the two actions that go on past the switch; the others have returned
    // with their text printed.
    case CommandLineAction::Check:
    case CommandLineAction::Serve:
      std::fputs(IgnoredWordsWarning(program, line).c_str(), stderr);
      break;
  }
  // The check returns before the folder and the ROM are looked at, so neither can stop it.
  if (line.action == CommandLineAction::Check) return RunPortCheck(line, stdout);

  const std::optional<fs::path> root = RootToServe(program, line.root);
  if (!root) return kExitPortUnavailable;
  TapeMachine machine;
  // Only a ROM named with --rom can end the run here. When the default cannot be used, the run
  // goes on with machine.rom empty and the reason in machine.problem.
  if (const std::optional<std::string> problem = PrepareMachineRom(machine, line.rom)) {
    std::fprintf(stderr, "%s: %s\n", ProgramName(program), problem->c_str());
    return kExitPortUnavailable;
  }
  InstallServerSignals();
  // The console stands outside the try block so that the handlers below can still restore its
  // colours, and it and machine outlive RunServer, which gets pointers to both.
  Console console(stdout);
  try {
    // The values fill ServerSetting by position, so their order must follow its fields; a new
    // field in the middle would shift those after it.
    return RunServer({line.port_argument, *root, OpenerFor(program, line), &console, line.verbose ? stderr : nullptr,
                      line.scratch, &machine});
  } catch (const FileError& failure) {
    // Start-up clears the screen to black, so the colours are put back before the error report is
    // written.
    console.RestoreColours();
    std::fputs(FormatRuntimeError(failure).c_str(), stderr);
    std::fputs(FormatFileErrorReason(failure).c_str(), stderr);
    return failure.code();
  } catch (const PortUnavailable& failure) {
    std::fprintf(stderr, "%s: %s\n", ProgramName(program), failure.what());
    return kExitPortUnavailable;
  } catch (const AlreadyServed& failure) {
    std::fprintf(stderr, "%s: %s\n", ProgramName(program), failure.what());
    return kExitPortUnavailable;
  } catch (const ScratchUnavailable& failure) {
    // The colours are restored here as well, ahead of the one line that gives the reason.
    console.RestoreColours();
    std::fprintf(stderr, "%s: %s\n", ProgramName(program), failure.what());
    return kExitPortUnavailable;
  }
}

}  // namespace nibblewire
