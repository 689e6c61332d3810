// nibblewire [2|3|4]: the server on the PC's printer port, reached through
// ppdev or by direct I/O. It serves the directory it is started in.
#include "platform/printer_port.h"
#include "server/server_main.h"

int main(int argc, char** argv) {
  return nibblewire::ServerMain(argc > 1 ? argv[1] : nullptr, nibblewire::OpenPrinterPort);
}
