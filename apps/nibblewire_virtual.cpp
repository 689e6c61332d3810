// nibblewire-virtual CABLE [2|3|4]: the server on a virtual cable file, for
// emulators, demos and end-to-end tests. It serves the directory it is started in.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/virtual_cable.h"
#include "server/server_main.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: nibblewire-virtual CABLE [2|3|4]\n", stderr);
    return 2;
  }
  const std::filesystem::path cable = argv[1];
  return nibblewire::ServerMain(argc > 2 ? argv[2] : nullptr, [&](std::uint16_t link_port) {
    return std::make_unique<nibblewire::VirtualCablePort>(cable, link_port);
  });
}
