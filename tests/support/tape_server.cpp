#include "support/tape_server.h"

#include <gtest/gtest.h>

#include "dos/file_error.h"
#include "server/command_loop.h"
#include "support/tap_builder.h"

namespace nibblewire::testing {

TapeServer::TapeServer() : disk(root.path()), state(spectrum, disk) { StartUp(); }

TapeServer::TapeServer(HostFileSystem& host) : disk(host), state(spectrum, disk) { StartUp(); }

void TapeServer::StartUp() {
  Console off_terminal(stdout, false);
  nibblewire::StartUp(state, off_terminal);
}

Bytes TapeServer::Run(char letter) {
  RunCommand(state, static_cast<std::uint8_t>(letter));
  EXPECT_TRUE(spectrum.Finished()) << "the server left part of the Spectrum's side of " << letter << " undone";
  return spectrum.TakeReceived();
}

Bytes TapeServer::Load(std::uint16_t wanted) {
  spectrum.Receive(1);
  spectrum.Send({static_cast<std::uint8_t>(wanted & 0xFF), static_cast<std::uint8_t>(wanted >> 8)});
  spectrum.Receive(std::size_t{wanted} + 1);
  return Run('L');
}

namespace {
void SendName(SimulatedSpectrum& spectrum, std::string_view name) { spectrum.Send(CountedText(name)); }
}  // namespace

void TapeServer::Open(std::string_view name) {
  SendName(spectrum, name);
  EXPECT_TRUE(Run('O').empty()) << "O answered";
}

void TapeServer::Erase(std::string_view name) {
  SendName(spectrum, name);
  EXPECT_TRUE(Run('E').empty()) << "E answered";
}

void TapeServer::Save(std::uint16_t data_length, const Bytes& block) {
  spectrum.Send({static_cast<std::uint8_t>(data_length & 0xFF), static_cast<std::uint8_t>(data_length >> 8)});
  spectrum.Send(block);
  EXPECT_TRUE(Run('S').empty()) << "S answered";
}

void TapeServer::SaveBlock(std::uint8_t flag, const Bytes& data) {
  const Bytes block = TapBlock(flag, data);
  Save(static_cast<std::uint16_t>(data.size()), Bytes(block.begin() + 2, block.end()));
}

Bytes TapeServer::HostFile(const std::string& relative) const { return root.ReadFile(relative); }

int FileErrorCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const FileError& error) {
    return error.code();
  }
  return -1;
}

}  // namespace nibblewire::testing
