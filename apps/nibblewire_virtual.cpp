// SPDX-License-Identifier: GPL-3.0-or-later
// nibblewire-virtual [OPTIONS] CABLE [2|3|4]: the server on a virtual cable
// file, for emulators, demos and end-to-end tests. It serves the current
// directory, or --root.
#include "server/server_main.h"

int main(int argc, char** argv) { return nibblewire::ServerMain(nibblewire::ServerProgram::Virtual, argc, argv); }
