// SPDX-License-Identifier: GPL-3.0-or-later
// nibblewire-spectrum: an emulated ZX Spectrum 48K with the nibble interface,
// for trying the whole system on one PC and for the end-to-end tests.
#include "tools/spectrum_cli.h"

int main(int argc, char** argv) { return nibblewire::spectrum48::SpectrumMain(argc, argv); }
