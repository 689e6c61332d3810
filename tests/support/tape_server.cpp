// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/tape_server.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "dos/file_error.h"
#include "machine/spectrum48.h"
#include "server/command_loop.h"
#include "tests/support/tap_builder.h"

namespace nibblewire::testing {

// Plays both sides of a request in one process. The helpers let client_ script the Spectrum's side
// through the endpoint methods, which queue it in spectrum while the server stands still.
// EndRequest then runs the remembered letter and keeps the bytes taken in answer_, where the
// answerless helpers check them. Both constructors call StartUp last, once state has been built on
// spectrum and disk.
TapeServer::TapeServer() : disk(root.path()), state(spectrum, disk) { StartUp(); }

TapeServer::TapeServer(HostFileSystem& host) : disk(host), state(spectrum, disk) { StartUp(); }

void TapeServer::StartUp() {
  // The emulated 48K that runs tapes with their own loaders, as the servers
  // have it by default.
  if (std::filesystem::is_regular_file(NIBBLEWIRE_OPENSE_ROM))
    state.machine.rom = spectrum48::ReadRom(NIBBLEWIRE_OPENSE_ROM);
  Console off_terminal(stdout, false);
  // The qualified name is needed: inside the class, plain StartUp finds the member, which takes no
  // arguments.
  nibblewire::StartUp(state, off_terminal);
}

Bytes TapeServer::Run(char letter) {
  RunCommand(state, static_cast<std::uint8_t>(letter));
  EXPECT_TRUE(spectrum.Finished()) << "the server left part of the Spectrum's side of " << letter << " undone";
  return spectrum.TakeReceived();
}

// Only queues the read. The letter has not run yet, so there are no bytes to return; they come
// from EndRequest.
std::vector<std::uint8_t> TapeServer::Receive(std::size_t count) {
  spectrum.Receive(count);
  return {};
}

std::vector<std::uint8_t> TapeServer::EndRequest() {
  answer_ = Run(static_cast<char>(letter_));
  return answer_;
}

Bytes TapeServer::Load(std::uint16_t wanted) { return client_.Load(wanted); }

// A request that answers nothing: the test fails if the server sent bytes.
void TapeServer::ServeAnswerless(char letter, const std::function<void()>& request) {
  request();
  EXPECT_TRUE(answer_.empty()) << letter << " answered";
}

void TapeServer::Open(std::string_view name) {
  ServeAnswerless('O', [&] { client_.Open(name); });
}

void TapeServer::Erase(std::string_view name) {
  ServeAnswerless('E', [&] { client_.Erase(name); });
}

void TapeServer::Save(std::uint16_t data_length, const Bytes& block) {
  ServeAnswerless('S', [&] { client_.Save(data_length, block); });
}

void TapeServer::SaveBlock(std::uint8_t flag, const Bytes& data) {
  const Bytes block = TapBlock(flag, data);
  // Drops the block's two length bytes, since Save takes the length apart from the flag, data and
  // checksum.
  Save(static_cast<std::uint16_t>(data.size()), Bytes(block.begin() + 2, block.end()));
}

Bytes TapeServer::HostFile(const std::string& relative) const { return root.ReadFile(relative); }

// Exceptions of other types pass through to the test.
int FileErrorCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const FileError& error) {
    return error.code();
  }
  return -1;
}

}  // namespace nibblewire::testing
