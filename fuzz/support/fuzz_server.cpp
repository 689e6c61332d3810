// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/support/fuzz_server.h"

#include <algorithm>
#include <string_view>

#include "dos/file_error.h"
#include "fuzz/support/fuzz_check.h"
#include "link/nibble_link.h"
#include "link/request_framing.h"
#include "server/command_loop.h"
#include "spectrum_side/request_client.h"

namespace nibblewire::fuzz {

// Runs the server's own command code against a scripted Spectrum and a file system in memory. A
// request is scripted first and served afterwards: BeginRequest starts an exchange with the
// letter, the caller adds what else is sent or taken, and ServeRequest then reads the letter and
// runs the command.
FuzzServer::FuzzServer() : disk(host), state(spectrum, disk) {
  Console off_terminal(stdout, false);
  StartUp(state, off_terminal);
}

void FuzzServer::BeginRequest(std::uint8_t letter) {
  spectrum.NewExchange();
  spectrum.Send(letter);
}

// Only scripts the taking; nothing has been served yet, so the result is empty and the bytes come
// from EndRequest.
std::vector<std::uint8_t> FuzzServer::Receive(std::size_t count) {
  spectrum.Receive(count);
  return {};
}

std::vector<std::uint8_t> FuzzServer::EndRequest() {
  ServeRequest();
  return spectrum.received();
}

// Hands on RunCommand's result, on which callers end their loops when it is false; a FileError
// passes through to them.
bool FuzzServer::ServeRequest() {
  const auto letter = static_cast<std::uint8_t>(
      UpperCaseLetter(static_cast<char>(ReceiveByte(spectrum, ReceiveMode::CommandMode))));
  return RunCommand(state, letter);
}

void FuzzServer::Open(const std::string& name) {
  RequestClient(*this).Open(name);
  Require(spectrum.Finished() && spectrum.received().empty(), "O takes its name and answers nothing");
}

void FuzzServer::CheckContained() { CheckAccessesBelowRoot(host); }

void FuzzServer::CheckBetweenRequests() {
  CheckContained();
  Require(state.CurrentTape.file.IsOpen(), "the CurrentTape has its file open between requests");
  // A handle leaked by a command would make this 2.
  Require(host.OpenHandles() == 1, "between requests the CurrentTape's is the one file open");
}

void FuzzServer::WriteHostFile(const std::string& relative, const std::vector<std::uint8_t>& bytes) {
  host.AddFile(relative, bytes);
}

void ScriptText(FuzzSpectrum& spectrum, const std::vector<std::uint8_t>& text) {
  // The count travels as 16 bits, so a text must not exceed 65,535 characters.
  spectrum.SendCount(static_cast<std::uint16_t>(text.size()));
  spectrum.Send(text);
}

void CheckAccessesBelowRoot(MemoryFileSystem& host) {
  for (const MemoryFileSystem::Access& access : host.log()) {
    const std::string_view path = access.path;
    Require(!path.starts_with('/'), "every access names a path relative to the root");
    int depth = 0;
    for (std::size_t at = 0; at < path.size();) {
      const std::size_t end = std::min(path.find('/', at), path.size());
      const std::string_view name = path.substr(at, end - at);
      if (name == "..") {
        // Depth is judged at each step, not at the end: A/../../B runs 1, 0, -1 and fails, though
        // its last name would bring it back to 0.
        Require(--depth >= 0, "no access leads above the root");
      } else if (!name.empty() && name != ".") {
        ++depth;
      }
      // For the last name end is path.size(), so this steps past it and ends the loop.
      at = end + 1;
    }
  }
  // Leaves the next call only the accesses made after this one.
  host.ClearLog();
}

void CheckFileErrorCode(int code) {
  // These two come before the list so that each fails with its own message.
  Require(code != kFileNotOpen, "no file is used while it is closed (103)");
  Require(code != kTooManyOpenFiles, "no handle is left open (4)");
  const bool known = code == kFileNotFound || code == kPathNotFound || code == kAccessDenied ||
                     code == kInvalidDrive || code == kCurrentDirectory || code == kShortRead ||
                     code == kShortWrite || code >= kDeviceFaultBase;
  Require(known, "a failed operation carries a DOS number the platform gives");
}

}  // namespace nibblewire::fuzz
