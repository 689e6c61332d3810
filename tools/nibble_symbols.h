// SPDX-License-Identifier: GPL-3.0-or-later
// The addresses of the Spectrum client's labels, from the list pasmo writes
// beside NIBBLE.TAP (nibble.sym: "label EQU 0EA60H" a line), for the tests and
// benchmarks that stop the emulated 48K at a point of the client's code.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace nibblewire {

// Throws std::runtime_error when the list has no such label.
inline std::uint16_t NibbleSymbol(const std::filesystem::path& symbols, const std::string& name) {
  std::ifstream in(symbols);
  std::string label, equ, value;
  while (in >> label >> equ >> value) {
    if (label == name && equ == "EQU" && value.size() > 1) {
      return static_cast<std::uint16_t>(std::stoul(value.substr(0, value.size() - 1), nullptr, 16));
    }
  }
  throw std::runtime_error("no label " + name + " in " + symbols.string());
}

}  // namespace nibblewire
