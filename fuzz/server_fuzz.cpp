// SPDX-License-Identifier: GPL-3.0-or-later
// The whole server on a root in memory, fed by a Spectrum that plays the
// input. Whatever comes, the server never reaches outside the TransferBuffer
// or the root, never hangs, leaves no handle open, fails only with the DOS
// numbers of a refusal on the disk, keeps the CurrentTape open between
// requests, and answers each request exactly as its exchange says: nothing
// for C, E, O, S and unknown letters, a listing ended by 0D 80 for D, D + 2
// bytes for L on a TAP or TZX image, 44 or 49,219 bytes for L on a snapshot.
//
// Input, first byte even: requests, each a letter and then its parameters:
// a text (a length byte, 255 meaning 255 plus the next byte, and the
// characters) for C, D, E and O; a count D for L on a tape image; D and the
// block's first bytes for S (the rest made up). First byte odd: a raw stream
// for the Spectrum, chunks of bytes to send and counts to take, fed to the
// command loop with nothing checked but the containment and the handles.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dos/file_error.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/fuzz_server.h"
#include "fuzz/support/snapshot_load.h"
#include "link/request_framing.h"
#include "spectrum_side/simulated_spectrum.h"
#include "tests/support/tap_builder.h"

using namespace nibblewire;
using namespace nibblewire::fuzz;

namespace {

constexpr std::size_t kLongestListing = 1 << 16;
// Past this many bytes in a run, loads and saves are kept short, so that the
// fuzzer stays quick.
constexpr std::size_t kBytesPerRun = 60000;

// What the PC's owner left in the directory: a tape with a header, a short
// block and a screen-sized one, the same as a TZX image with a text block
// between its blocks, a directory with another tape, and a compressed
// version 1 Z80 snapshot of a blank 48K.
void FurnishRoot(FuzzServer& server) {
  using testing::TapBlock;
  using testing::PatternBytes;
  const std::vector<std::uint8_t> blocks[] = {TapBlock(0x00, PatternBytes(17, 1)), TapBlock(0xFF, PatternBytes(40, 2)),
                                              TapBlock(0xFF, PatternBytes(6912, 3))};
  server.WriteHostFile("GAME.TAP", testing::Join({blocks[0], blocks[1], blocks[2]}));
  // Signature, version 1.20; each block a standard-speed data block (ID
  // 0x10, a pause of 1,000 ms, then the TAP block's length and bytes).
  std::vector<std::uint8_t> tzx = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
  for (const std::vector<std::uint8_t>& block : blocks) {
    tzx.insert(tzx.end(), {0x10, 0xE8, 0x03});
    tzx.insert(tzx.end(), block.begin(), block.end());
    tzx.insert(tzx.end(), {0x30, 4, 'n', 'e', 'x', 't'});  // a text description
  }
  server.WriteHostFile("GAME.TZX", tzx);
  server.WriteHostFile("TAPES/ONE.TAP", TapBlock(0xFF, PatternBytes(300, 4)));
  std::vector<std::uint8_t> z80(30, 0);
  z80[6] = 0x00;
  z80[7] = 0x80;  // PC 0x8000: version 1
  z80[12] = 0x20;  // compressed
  for (int left = 49152; left > 0; left -= 255) {
    const auto copies = static_cast<std::uint8_t>(left < 255 ? left : 255);
    z80.insert(z80.end(), {0xED, 0xED, copies, 0x00});
  }
  z80.insert(z80.end(), {0x00, 0xED, 0xED, 0x00});
  server.WriteHostFile("BLANK.Z80", z80);
}

std::vector<std::uint8_t> Text(FuzzInput& input) {
  std::size_t count = input.Byte();
  if (count == 255) count += input.Byte();
  std::vector<std::uint8_t> text = input.Bytes(count);
  text.resize(count, '.');
  return text;
}

// S's block: the bytes the input has, then a made-up run.
std::vector<std::uint8_t> Block(FuzzInput& input, std::size_t length) {
  std::vector<std::uint8_t> block = input.Bytes(std::min<std::size_t>(length, 64));
  std::uint32_t state = 0x9E3779B9u ^ static_cast<std::uint32_t>(length);
  while (block.size() < length) {
    state = state * 1664525u + 1013904223u;
    block.push_back(static_cast<std::uint8_t>(state >> 24));
  }
  return block;
}

void RequireAnsweredNothing(const FuzzServer& server, char letter) {
  Require(server.spectrum.Finished(), std::string("the server takes exactly what the request brings: ") + letter);
  Require(server.spectrum.received().empty(), std::string("the request answers nothing: ") + letter);
}

struct ScriptedRun {
  FuzzServer& server;
  FuzzInput& input;
  std::size_t bytes_left = kBytesPerRun;

  // D of an L or an S.
  std::uint16_t Length() {
    auto length = input.Word();
    if (length > bytes_left) length %= 512;
    bytes_left -= std::min<std::size_t>(length, bytes_left);
    return length;
  }
};

// One request from the input; false when the run ends (X, or a failed file
// operation, which ends the program).
bool ServeScripted(ScriptedRun& run) {
  FuzzServer& server = run.server;
  FuzzInput& input = run.input;
  const std::uint8_t letter = input.Byte() & 0x7F;  // CommandMode takes no byte of 128 or more
  const char request = UpperCaseLetter(static_cast<char>(letter));
  FuzzSpectrum& spectrum = server.spectrum;
  const std::string& name = server.state.CurrentTape.name;
  const char last = name.empty() ? '\0' : name.back();
  // Names ending in P or X are tape images, whose blocks go out alike.
  const bool tape = last == 'P' || last == 'X';
  if (request == 'L' && (last == '0' || last == 'A')) {
    LoadSnapshot(server);
    return true;
  }
  server.BeginRequest(letter);
  std::uint16_t wanted = 0;
  switch (request) {
    case 'C': case 'E': case 'O': case 'D':
      ScriptText(spectrum, Text(input));
      if (request == 'D') spectrum.Receive(kLongestListing);
      break;
    case 'L':
      if (tape) {
        wanted = run.Length();
        spectrum.Receive(1);
        spectrum.SendCount(wanted);
        spectrum.Receive(std::size_t{wanted} + 1);
      }
      break;
    case 'S': {
      const std::uint16_t length = run.Length();
      spectrum.SendCount(length);
      spectrum.Send(Block(input, std::size_t{length} + 2));
      break;
    }
    default:
      break;
  }
  if (!server.ServeRequest()) return false;
  if (request == 'D') {
    const std::vector<std::uint8_t>& listing = spectrum.received();
    Require(listing.size() >= 2 && listing.size() < kLongestListing, "a listing has an end");
    Require(listing[listing.size() - 2] == 0x0D && listing.back() == 0x80, "a listing ends with 0D 80");
  } else if (request == 'L' && tape) {
    Require(spectrum.Finished() && spectrum.received().size() == std::size_t{wanted} + 2,
            "L on a tape image sends D + 2 bytes and takes its count");
  } else {
    RequireAnsweredNothing(server, request);
  }
  server.CheckBetweenRequests();
  return true;
}

void RunScripted(FuzzServer& server, FuzzInput& input) {
  ScriptedRun run{server, input};
  try {
    while (!input.empty() && ServeScripted(run)) {
    }
  } catch (const FileError& error) {
    CheckFileErrorCode(error.code());
  } catch (const LinkStalled&) {
    Require(false, "the server takes and sends exactly what each exchange says");
  }
  server.CheckContained();
}

// The raw stream: each chunk's first byte says send (bit 7 clear) its next
// 1 to 64 bytes, or take (bit 7 set) 1 to 64 bytes, or 64 times that with bit 6.
void RunRaw(FuzzServer& server, FuzzInput& input) {
  server.spectrum.NewExchange();
  while (!input.empty()) {
    const std::uint8_t chunk = input.Byte();
    const std::size_t count = (chunk & 0x3F) + 1u;
    if (chunk & 0x80) {
      server.spectrum.Receive(chunk & 0x40 ? count * 64 : count);
    } else {
      server.spectrum.Send(input.Bytes(count));
    }
  }
  try {
    while (server.ServeRequest()) {
    }
  } catch (const FileError& error) {
    CheckFileErrorCode(error.code());
  } catch (const LinkStalled&) {
  }
  server.CheckContained();
}

// Once the CurrentTape's file is closed, as the program's end closes it, no
// handle is left open.
void CheckNoneLeftOpen(FuzzServer& server) {
  if (server.state.CurrentTape.file.IsOpen()) server.state.CurrentTape.file.Close();
  Require(server.host.OpenHandles() == 0, "a run leaves no file open but the CurrentTape's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const bool raw = (input.Byte() & 1) != 0;
  auto server = std::make_unique<FuzzServer>();
  FurnishRoot(*server);
  if (raw) {
    RunRaw(*server, input);
  } else {
    RunScripted(*server, input);
  }
  CheckNoneLeftOpen(*server);
  return 0;
}
