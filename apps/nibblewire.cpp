// SPDX-License-Identifier: GPL-3.0-or-later
// nibblewire [OPTIONS] [2|3|4]: the server on the PC's printer port, reached
// through ppdev or by direct I/O. It serves the current directory, or --root.
#include "server/server_main.h"

int main(int argc, char** argv) { return nibblewire::ServerMain(nibblewire::ServerProgram::Printer, argc, argv); }
