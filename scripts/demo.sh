#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The demo: a whole session between nibblewire-virtual and nibblewire-client,
# the virtual Spectrum, on a virtual cable. Makes ./demo afresh, with the
# sample files that the build made (a BASIC program on tape and a snapshot of
# a program that draws a test card) in demo/disk, which the server serves;
# then lists, opens, loads, saves, makes and changes directories, loads the
# snapshot and ends the server, printing what the Spectrum would see. Then a
# second session on the emulated 48K (nibblewire-spectrum): it loads the
# Spectrum's client from NIBBLE.TAP through its ROM, lists the catalogue,
# loads the BASIC program over the cable and runs it, saves it back, and
# loads the test-card snapshot, writing the screen after each step as a PNG.
# A third session serves a tape whose program loads with a loader of its own
# (a loading screen, then code, at turbo timings): the server runs it on its
# own emulated 48K and sends the loaded state as a snapshot, which the
# Spectrum resumes, the payload's green border saying it came in whole.
# Ends with the first server's exit code, or 1 when a later session fails.
set -eu
if [ $# -ne 1 ]; then
  echo "usage: scripts/demo.sh BUILD_DIR" >&2
  exit 64
fi
build="$(cd "$1" && pwd)"
server="$build/nibblewire-virtual"
client_program="$build/tools/nibblewire-client"
samples="$build/tools/samples"
spectrum_program="$build/tools/nibblewire-spectrum"
nibble_tap="$build/spectrum/NIBBLE.TAP"
own_loader_tape="$build/tools/loader_tapes/loading_screen.tzx"
for file in "$server" "$client_program" "$samples/hello.tap" "$samples/test_card.sna" "$spectrum_program" \
  "$nibble_tap" "$own_loader_tape"; do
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
# The client attaches only to a cable that a server has made.
for _ in $(seq 100); do
  [ -e "$cable" ] && break
  sleep 0.05
done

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
[ "$status" -eq 0 ] || exit "$status"

# A server of a later session in the background: serve DIR CABLE LOG [OPTIONS],
# back once it has made its cable.
serve() {
  (cd "$1" && exec "$server" ${4:-} "$2") > "$3" 2>&1 &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null || true' EXIT
  tries=0
  while [ ! -e "$2" ] && [ "$tries" -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
}

# The second session: the emulated 48K with the Spectrum's own client.
mkdir -p demo/spectrum-disk
cp "$samples/hello.tap" demo/spectrum-disk/HELLO.TAP
cp "$samples/test_card.sna" demo/spectrum-disk/TESTCARD.SNA
spectrum_cable="$(pwd)/demo/spectrum-cable"
serve demo/spectrum-disk "$spectrum_cable" demo/spectrum-server.log
cat > demo/session.txt <<'STEPS'
# The client from its tape, through the ROM's LOAD
line LOAD ""
screen demo/spectrum-loaded.png
line RANDOMIZE USR 60000: REM CAT
screen demo/spectrum-cat.png
line RANDOMIZE USR 60000: REM OPEN hello
line RANDOMIZE USR 60000: REM LOAD ""
screen demo/spectrum-hello.png
line RANDOMIZE USR 60000: REM OPEN mytape
line RANDOMIZE USR 60000: REM SAVE "hello" LINE 10
line RANDOMIZE USR 60000: REM CAT
text
line RANDOMIZE USR 60000: REM OPEN TESTCARD.SNA
type RANDOMIZE USR 60000: REM LOAD ""
enter
wait 400
screen demo/spectrum-testcard.png
STEPS
echo
echo "\$ nibblewire-spectrum --tape NIBBLE.TAP --cable demo/spectrum-cable --script demo/session.txt"
sed -n 's/^\(line\|type\) /  /p' demo/session.txt
if ! "$spectrum_program" --tape "$nibble_tap" --cable "$spectrum_cable" --script demo/session.txt --timeout 120; then
  echo "the emulated Spectrum's session failed" >&2
  exit 1
fi
echo
echo "\$ listbasic demo/spectrum-disk/MYTAPE.TAP   # the program the Spectrum saved"
listbasic demo/spectrum-disk/MYTAPE.TAP
echo
echo "screens: demo/spectrum-loaded.png (the client's help), demo/spectrum-cat.png (the catalogue),"
echo "demo/spectrum-hello.png (the program, run), demo/spectrum-testcard.png (the snapshot, resumed)"
# The snapshot's program now runs in place of the client: no X can come.
kill "$server_pid"
trap - EXIT

# The third session: a tape with its own loader, run by the server.
mkdir -p demo/own-loader-disk
cp "$own_loader_tape" demo/own-loader-disk/LSCREEN.TZX
own_cable="$(pwd)/demo/own-loader-cable"
serve demo/own-loader-disk "$own_cable" demo/own-loader-server.log --verbose
echo
echo "\$ nibblewire-client --cable demo/own-loader-cable open LSCREEN.TZX snapshot -o demo/own-loader.tap"
# The first L runs the tape on the server's emulated 48K; the Spectrum below
# then gets what that run found at once.
"$client_program" --cable "$own_cable" open LSCREEN.TZX snapshot -o demo/own-loader.tap
grep -o 'L "LSCREEN.TZX".*' demo/own-loader-server.log | head -1
cat > demo/own-loader-session.txt <<'STEPS'
line LOAD ""
line RANDOMIZE USR 60000: REM OPEN LSCREEN.TZX
type RANDOMIZE USR 60000: REM LOAD ""
enter
wait 400
screen demo/own-loader-resumed.png
STEPS
echo
echo "\$ nibblewire-spectrum --tape NIBBLE.TAP --cable demo/own-loader-cable --script demo/own-loader-session.txt --border"
sed -n 's/^\(line\|type\) /  /p' demo/own-loader-session.txt
if ! "$spectrum_program" --tape "$nibble_tap" --cable "$own_cable" --script demo/own-loader-session.txt --border \
  --timeout 120; then
  echo "the emulated Spectrum's session with the own-loader tape failed" >&2
  exit 1
fi
echo
echo "screen: demo/own-loader-resumed.png (the tape's loading screen, its program resumed: a green border)"
kill "$server_pid"
trap - EXIT
