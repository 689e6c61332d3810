#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints where the client lies, from pasmo's list of labels ("CLIENT_END EQU
# 0F6A0H"), and the SAVE that keeps a copy of it on cassette.
address() {
  value=$(sed -n "s/^$1[[:space:]]*EQU 0*\([0-9A-F]*\)H\$/\1/p" "$2")
  echo $((0x${value:-0}))
}
start=$(address CLIENT_START "$1")
end=$(address CLIENT_END "$1")
echo "Spectrum client: $start to $((end - 1)), $((end - start)) bytes: SAVE \"nibble\" CODE $start,$((end - start))"
