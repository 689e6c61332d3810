// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/printer_port.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

#include "port/direct_io_port.h"
#include "port/ppdev_port.h"

namespace nibblewire {
namespace {

// N of a /proc entry named parportN; nothing for any other name ("default").
std::optional<unsigned long> ParportNumber(const std::string& name) {
  static constexpr std::string_view kPrefix = "parport";
  // The bare prefix is refused too, so at least one digit follows and the loop below never yields
  // a number from nothing.
  if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  unsigned long number = 0;
  for (std::size_t i = kPrefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned long>(name[i] - '0');
  }
  return number;
}

// The first number of base-addr, read as decimal.
std::optional<unsigned long> BaseAddress(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string text;
  // Extraction stops at white space, so "888\t1912" gives "888"; a missing or empty file ends here
  // with no address.
  if (!(in >> text)) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  // The whole word must be decimal: "0x378" stops at the x and is refused instead of passing as 0.
  if (end == text.c_str() || *end != '\0') return std::nullopt;
  return value;
}

std::string PortAddressText(std::uint16_t link_port) {
  // The longest text, "0xFFFF" with its terminator, takes 7 of the 8 bytes.
  char text[8];
  std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(link_port));
  return text;
}

}  // namespace

PrinterPortSystem RealPrinterPortSystem() {
  // The note callback stays unset here; OpenPrinterPort adds its own.
  PrinterPortSystem system;
  system.open_ppdev = OpenPpdevPort;
  system.open_direct_io = OpenDirectIoPort;
  return system;
}

std::optional<std::filesystem::path> FindPpdevDevice(std::uint16_t link_port, const PrinterPortSystem& system) {
  std::map<unsigned long, std::string> matches;  // by N, so that parport2 comes before parport10
  // With an error code, a directory that cannot be opened gives an empty loop instead of an
  // exception, and so no device.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(system.parport_proc, error)) {
    const std::string name = entry.path().filename().string();
    const std::optional<unsigned long> number = ParportNumber(name);
    if (!number) continue;
    // An empty optional equals no address, so an unreadable entry is passed over; 888 matches
    // link_port 0x378.
    if (BaseAddress(entry.path() / "base-addr") == link_port) matches.emplace(*number, name);
  }
  if (matches.empty()) return std::nullopt;
  return system.device_directory / matches.begin()->second;
}

std::unique_ptr<Port> OpenPrinterPortOn(std::uint16_t link_port, const PrinterPortSystem& system) {
  std::string reasons;
  if (const std::optional<std::filesystem::path> device = FindPpdevDevice(link_port, system)) {
    try {
      std::unique_ptr<Port> port = system.open_ppdev(*device);
      // A port of another type, such as a test's fake, gives null here and is returned without a
      // note.
      const auto* ppdev = dynamic_cast<const PpdevPort*>(port.get());
      if (ppdev && ppdev->claim() == PpdevClaim::Shared && system.note) system.note(ppdev->SharingNote());
      return port;
    } catch (const PortUnavailable& failure) {
      // The reason is kept rather than thrown, so that direct I/O still gets its turn below.
      reasons = failure.what();
    }
  } else {
    reasons = "the kernel knows no parallel port at that address";
  }
  try {
    // Reached both when no device matched and when ppdev failed; by now reasons holds one text,
    // which the final message joins to this failure's with a semicolon.
    return system.open_direct_io(link_port);
  } catch (const PortUnavailable& failure) {
    reasons += "; ";
    reasons += failure.what();
  }
  throw PortUnavailable("cannot reach the printer port at " + PortAddressText(link_port) + ": " + reasons);
}

std::unique_ptr<Port> OpenPrinterPort(std::uint16_t link_port) {
  PrinterPortSystem system = RealPrinterPortSystem();
  system.note = [](const std::string& line) { std::fprintf(stderr, "nibblewire: %s\n", line.c_str()); };
  return OpenPrinterPortOn(link_port, system);
}

}  // namespace nibblewire
