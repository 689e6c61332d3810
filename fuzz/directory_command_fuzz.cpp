// SPDX-License-Identifier: GPL-3.0-or-later
// C requests with any texts on a root in memory: a run of them keeps every
// path inside the root, sets CurrentDrive only from a drive letter, and
// leaves the ScratchTape current after CD and the previous name after
// anything else.
//
// Input: C texts one after another, each a length byte and that many
// characters.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dos/file_error.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/fuzz_server.h"
#include "fuzz/support/fuzz_spectrum.h"

using namespace nibblewire;
using namespace nibblewire::fuzz;

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ArgumentOf(const std::string& text) {
  std::size_t at = 2;
  while (at < text.size() && text[at] == ' ') ++at;
  return at < text.size() ? text.substr(at) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  auto server = std::make_unique<FuzzServer>();
  server->Open("GAME");
  while (!input.empty()) {
    const std::vector<std::uint8_t> command = input.Bytes(input.Byte());
    std::string command_text;
    for (const std::uint8_t c : command) command_text.push_back(Upper(static_cast<char>(c)));
    const std::string previous_name = server->state.CurrentTape.name;
    const std::int16_t previous_drive = server->state.CurrentDrive;
    server->BeginRequest('C');
    ScriptText(server->spectrum, command);
    try {
      server->ServeRequest();
    } catch (const FileError& error) {
      CheckFileErrorCode(error.code());
      server->CheckContained();
      return 0;
    }
    Require(server->spectrum.Finished() && server->spectrum.received().empty(), "C takes its text and answers nothing");
    server->CheckBetweenRequests();
    const std::string argument = ArgumentOf(command_text);
    const bool change = command_text.starts_with("CD");
    const bool names_drive = change && argument.size() >= 2 && argument[1] == ':';
    Require(server->state.CurrentDrive ==
                (names_drive ? static_cast<std::int16_t>(static_cast<unsigned char>(argument[0]) - 64) : previous_drive),
            "only CD with a drive letter changes CurrentDrive");
    Require(server->state.CurrentTape.name == (change ? std::string(kScratchTapeName) : previous_name),
            "CD makes the ScratchTape current; any other text gives the name back");
  }
  return 0;
}
