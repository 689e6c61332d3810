#!/bin/sh
# Interim demo: makes ./demo with a sample tape image and runs nibblewire-virtual
# there on the virtual cable demo/cable, in the foreground, until Ctrl-C or a
# Spectrum's X. It drives no session itself: a Spectrum side has to attach to
# the cable file.
set -eu
if [ $# -ne 1 ]; then
  echo "usage: scripts/demo.sh BUILD_DIR" >&2
  exit 2
fi
server="$(cd "$1" && pwd)/nibblewire-virtual"
if [ ! -x "$server" ]; then
  echo "no $server: build it first (make build)" >&2
  exit 1
fi
mkdir -p demo
# A one-line BASIC program as the sample tape image.
printf '10 PRINT "HELLO FROM THE PC"\n' > demo/hello.bas
zmakebas -a 10 -n hello -o demo/HELLO.TAP demo/hello.bas
rm demo/hello.bas
echo "nibblewire-virtual is serving $(pwd)/demo on the virtual cable demo/cable."
echo "Attach a Spectrum side to that file (nibblewire-client --cable demo/cable ..., once"
echo "it is built) and send requests, for example O with the name HELLO, then L, then X."
echo "Ctrl-C ends the server."
cd demo
exec "$server" cable
