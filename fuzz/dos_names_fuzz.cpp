// SPDX-License-Identifier: GPL-3.0-or-later
// The DOS layer's names, paths and 8.3 matching on memory alone: the DOS
// names a directory's host names get, and the pieces of any path the
// Spectrum may send, each held to its rules (support/dos_name_checks.h).
//
// Input: a byte whose low 4 bits count the host names of one directory and
// whose high bits pick the character a '?' replaces; each name a length byte
// and its bytes ('/' and byte 0 become '_'; empty, dot and repeated names
// are dropped, as no directory holds them); then paths, each a length byte
// and its bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/dos_name_checks.h"
#include "fuzz/support/fuzz_input.h"

using namespace nibblewire::fuzz;

namespace {

std::string Text(FuzzInput& input) {
  const std::vector<std::uint8_t> bytes = input.Bytes(input.Byte());
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::uint8_t head = input.Byte();
  std::vector<std::string> host_names;
  for (int i = 0; i < (head & 15); ++i) {
    std::string name = Text(input);
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\0', '_');
    if (name.empty() || name[0] == '.') continue;
    if (std::find(host_names.begin(), host_names.end(), name) != host_names.end()) continue;
    host_names.push_back(name);
  }
  std::sort(host_names.begin(), host_names.end());
  CheckNames(host_names, head >> 4);
  while (!input.empty()) CheckPathPieces(Text(input));
  return 0;
}
