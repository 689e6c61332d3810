// SPDX-License-Identifier: GPL-3.0-or-later
// The servers' command lines. Options begin with "--" and live in one table
// in command_line.cpp, so that a new one is a line there and a field here;
// every other word is positional: nibblewire's first picks the port (2, 3 or
// 4; anything else means 0x378), nibblewire-virtual's are the cable file and
// then the port. Further positional words are ignored, with one warning
// line, and after a bare "--" every word is positional.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace nibblewire {

enum class ServerProgram { Printer, Virtual };  // nibblewire, nibblewire-virtual

enum class CommandLineAction { Serve, Check, Help, Version, UsageError };

// A usage error ends with EX_USAGE: 2 would read as DOS error 2 (file not
// found), which a run-time report also returns.
inline constexpr int kExitUsage = 64;

struct CommandLine {
  CommandLineAction action = CommandLineAction::Serve;
  const char* port_argument = nullptr;  // the port choice, nullptr when absent
  std::filesystem::path cable;          // nibblewire-virtual's cable file
  std::filesystem::path root;           // --root: empty means the current directory
  std::filesystem::path scratch;        // --scratch: the scratch tape's directory; empty for the default
  std::filesystem::path rom;            // --rom: the emulated 48K's ROM; empty for OpenSE BASIC
  std::filesystem::path system_root;    // --system-root: where --check reads /sys, /proc, /dev, /etc
  bool loopback = false;                // --loopback: --check also tests the lines through a loopback plug
  bool verbose = false;                 // --verbose: one line per request on standard error
  std::string error;                    // UsageError: what was wrong ("unknown option --rot")
  std::vector<std::string> ignored;     // positional words past those the program reads
};

// Reads argv[1] to argv[argc - 1]; the words must outlive the result.
CommandLine ParseCommandLine(ServerProgram program, int argc, char** argv);

const char* ProgramName(ServerProgram program);
// The warning line for ignored words, with its newline; empty when none:
// "nibblewire-virtual: the extra word \"3\" is ignored\n".
std::string IgnoredWordsWarning(ServerProgram program, const CommandLine& line);
// The synopsis and every option, for --help (standard output) and after a
// usage error (standard error).
std::string UsageText(ServerProgram program);
std::string VersionText(ServerProgram program);  // "nibblewire 0.1\n"

}  // namespace nibblewire
