#include "server/server_main.h"

#include <cstdio>
#include <system_error>

#include "platform/file_error.h"
#include "platform/process_signals.h"

namespace nibblewire {

int ServerMain(const char* first_argument, const PortOpener& open_port) {
  InstallServerSignals();

  std::error_code error;
  const std::filesystem::path root = std::filesystem::current_path(error);
  if (error) {
    std::fprintf(stderr, "nibblewire: cannot find the directory to serve: %s\n", error.message().c_str());
    return kExitPortUnavailable;
  }
  Console console(stdout);
  try {
    return RunServer({first_argument, root, open_port, &console});
  } catch (const FileError& failure) {
    std::fputs(FormatRuntimeError(failure).c_str(), stderr);
    return failure.code();
  } catch (const PortUnavailable& failure) {
    std::fprintf(stderr, "nibblewire: %s\n", failure.what());
    return kExitPortUnavailable;
  }
}

}  // namespace nibblewire
