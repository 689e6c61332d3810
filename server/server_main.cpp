#include "server/server_main.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <system_error>

#include "platform/file_error.h"

namespace nibblewire {
namespace {
extern "C" void EndOnInterrupt(int) { ::_exit(kExitInterrupted); }
}  // namespace

int ServerMain(const char* first_argument, const PortOpener& open_port) {
  struct sigaction action {};
  action.sa_handler = EndOnInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  // A write past the process's file-size limit then fails with EFBIG, which
  // ends the run with the report of a full disk (101), instead of killing it.
  ::signal(SIGXFSZ, SIG_IGN);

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
