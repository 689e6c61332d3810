// SPDX-License-Identifier: GPL-3.0-or-later
// nibblewire-client --cable CABLE COMMAND [ARGS] ...: a virtual Spectrum that
// plays the Spectrum's side of each request over a virtual cable.
#include "tools/client_cli.h"

int main(int argc, char** argv) { return nibblewire::client::ClientMain(argc, argv); }
