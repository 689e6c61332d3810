// SPDX-License-Identifier: GPL-3.0-or-later
// Counted texts on memory alone: ReceiveText takes exactly the count and the
// characters it announces, keeps the first 255 (upper-cased when asked), and
// waits when fewer come; and the C parser's argument is the text from its
// third character on without its leading blanks.
//
// Input: texts one after another, each a byte whose bit 0 asks for
// upper-casing, then the text as the Spectrum sends it (the count, low byte
// first, and the characters; the last may bring fewer than announced).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk/directory_commands.h"
#include "fuzz/support/fuzz_check.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/handshake_spectrum.h"
#include "link/request_framing.h"
#include "spectrum_side/simulated_spectrum.h"

using namespace nibblewire;
using namespace nibblewire::fuzz;

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The text as ReceiveText must keep it: the first 255 characters.
std::string Kept(const std::vector<std::uint8_t>& characters, std::size_t count, bool upper) {
  std::string kept;
  for (std::size_t i = 0; i < count && i < 255; ++i) {
    const auto c = static_cast<char>(characters[i]);
    kept.push_back(upper ? Upper(c) : c);
  }
  return kept;
}

std::string ArgumentOf(const std::string& text) {
  std::size_t at = 2;
  while (at < text.size() && text[at] == ' ') ++at;
  return at < text.size() ? text.substr(at) : std::string();
}

// The text as received, or nothing when fewer characters came than its
// count announced and ReceiveText, as it must, went on waiting.
std::optional<std::string> CheckReceiveText(FuzzInput& input, bool upper) {
  const std::uint16_t count = input.Word();
  const std::vector<std::uint8_t> characters = input.Bytes(count);
  HandshakeSpectrum spectrum;
  spectrum.SendCount(count);
  spectrum.Send(characters);
  const bool all_came = characters.size() == count;
  if (all_came) spectrum.Send(0x5A);  // the next request's first byte, which must stay untouched
  std::string target = "left from before";
  try {
    ReceiveText(spectrum, target, upper ? LetterCase::UpperCase : LetterCase::AsSent);
  } catch (const LinkStalled&) {
    Require(!spectrum.stuck(), "the handshake of a text never sticks");
    Require(!all_came, "a text whose characters all came is taken without waiting");
    return std::nullopt;
  }
  Require(all_came, "a text whose characters have not all come is waited for");
  Require(spectrum.bytes_sent() == std::size_t{count} + 2, "a text takes its count and its characters, no more");
  Require(target == Kept(characters, count, upper), "a text keeps its first 255 characters");
  return target;
}

}  // namespace

// Each character costs a whole handshake, and a text longer than a few
// hundred characters shows nothing that one of 300 does not: longer inputs
// are turned away, so that the fuzzer stays quick.
constexpr std::size_t kLongestInput = 1024;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLongestInput) return -1;
  FuzzInput input(data, size);
  while (!input.empty()) {
    const bool upper = (input.Byte() & 1) != 0;
    const std::optional<std::string> text = CheckReceiveText(input, upper);
    if (!text) return 0;
    Require(DirectoryCommandArgument(*text) == ArgumentOf(*text),
            "the argument is the text from its third character on, leading blanks dropped");
  }
  return 0;
}
