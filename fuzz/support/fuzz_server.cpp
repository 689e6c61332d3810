#include "support/fuzz_server.h"

#include <filesystem>
#include <fstream>

#include "link/nibble_link.h"
#include "link/request_framing.h"
#include "platform/file_error.h"
#include "server/command_loop.h"
#include "support/fuzz_check.h"

namespace nibblewire::fuzz {

FuzzServer::FuzzServer() : disk(root.path()), state(spectrum, disk) {
  Console off_terminal(stdout, false);
  StartUp(state, off_terminal);
}

void FuzzServer::BeginRequest(std::uint8_t letter) {
  spectrum.NewExchange();
  spectrum.Send(letter);
}

bool FuzzServer::ServeRequest() {
  const auto letter = static_cast<std::uint8_t>(
      UpperCaseLetter(static_cast<char>(ReceiveByte(spectrum, ReceiveMode::CommandMode))));
  return RunCommand(state, letter);
}

void FuzzServer::Open(const std::string& name) {
  BeginRequest('O');
  ScriptText(spectrum, std::vector<std::uint8_t>(name.begin(), name.end()));
  ServeRequest();
  Require(spectrum.Finished() && spectrum.received().empty(), "O takes its name and answers nothing");
}

void FuzzServer::CheckContained() const {
  std::error_code error;
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root.path().parent_path(), error)) {
    Require(entry.path().filename() == "root", "nothing appears beside the root");
    ++entries;
  }
  Require(!error && entries == 1, "the root is still there, alone in its parent");
}

void FuzzServer::CheckBetweenRequests() const {
  CheckContained();
  Require(state.CurrentTape.file.IsOpen(), "the CurrentTape has its file open between requests");
}

void FuzzServer::WriteHostFile(const std::string& relative, const std::vector<std::uint8_t>& bytes) const {
  root.WriteFile(relative, bytes);
}

void ScriptText(FuzzSpectrum& spectrum, const std::vector<std::uint8_t>& text) {
  spectrum.SendCount(static_cast<std::uint16_t>(text.size()));
  spectrum.Send(text);
}

std::size_t OpenDescriptorCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

void CheckFileErrorCode(int code) {
  Require(code != kFileNotOpen, "no file is used while it is closed (103)");
  Require(code != kTooManyOpenFiles, "no handle is left open (4)");
  const bool known = code == kFileNotFound || code == kPathNotFound || code == kAccessDenied ||
                     code == kInvalidDrive || code == kCurrentDirectory || code == kShortRead ||
                     code == kShortWrite || code >= kDeviceFaultBase;
  Require(known, "a failed operation carries a DOS number the platform gives");
}

}  // namespace nibblewire::fuzz
