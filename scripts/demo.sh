#!/bin/sh
# The demo: a whole session between nibblewire-virtual and nibblewire-client,
# the virtual Spectrum, on a virtual cable. Makes ./demo afresh, with the
# sample files that the build made (a BASIC program on tape and a snapshot of
# a program that draws a test card) in demo/disk, which the server serves;
# then lists, opens, loads, saves, makes and changes directories, loads the
# snapshot and ends the server, printing what the Spectrum would see. Ends
# with the server's exit code.
set -eu
if [ $# -ne 1 ]; then
  echo "usage: scripts/demo.sh BUILD_DIR" >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
server="$build/nibblewire-virtual"
client_program="$build/tools/nibblewire-client"
samples="$build/tools/samples"
for file in "$server" "$client_program" "$samples/hello.tap" "$samples/test_card.sna"; do
  if [ ! -e "$file" ]; then
    echo "no $file: build first (make build)" >&2
    exit 1
  fi
done

rm -rf demo
mkdir -p demo/disk
cp "$samples/hello.tap" demo/disk/HELLO.TAP
cp "$samples/hello.tap" demo/hello.tap  # the Spectrum's side saves this one
cp "$samples/test_card.sna" demo/disk/TESTCARD.SNA
cable="$(pwd)/demo/cable"

# The server blanks its terminal: its output goes to a log instead.
(cd demo/disk && exec "$server" "$cable") > demo/server.log 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true' EXIT

# Each step is shown as it is typed, then what the Spectrum sees.
client() {
  shown=""
  for word in "$@"; do
    case $word in
      *" "*) shown="$shown \"$word\"" ;;
      *) shown="$shown $word" ;;
    esac
  done
  echo
  echo "\$ nibblewire-client --cable demo/cable$shown"
  "$client_program" --cable "$cable" "$@"
}

client cat
client open hello load --blocks 2 -o demo/loaded.tap
cmp demo/loaded.tap demo/disk/HELLO.TAP && echo "(demo/loaded.tap holds the same bytes as HELLO.TAP)"
client open mytape save demo/hello.tap
client cat
client cmd "MD GAMES" cmd "CD GAMES" cat
client cmd "CD .." open TESTCARD.SNA snapshot -o demo/snapshot.tap --screen demo/screen.png
if command -v tzxlist > /dev/null; then
  echo
  echo "\$ tzxlist demo/snapshot.tap   # the received blocks, as an emulator reads them"
  tzxlist demo/snapshot.tap | grep -E '^ *(Program|Bytes|Datablock length|Checksum)'
fi
client quit

# The server ends on X; wait for it, but not for ever.
tries=0
while kill -0 "$server_pid" 2>/dev/null && [ "$tries" -lt 100 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
if kill -0 "$server_pid" 2>/dev/null; then
  echo "nibblewire-virtual did not end after X" >&2
  kill "$server_pid"
fi
status=0
wait "$server_pid" || status=$?
trap - EXIT
echo
echo "nibblewire-virtual ended with exit code $status"
if [ "$status" -ne 0 ]; then
  cat demo/server.log >&2
fi
exit "$status"
