#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Proves the .deb as a user gets it: built by CPack from this build, clean
# under lintian, its manual pages clean under mandoc, its unit accepted by
# systemd-analyze, and its programs, unpacked into a scratch directory, run a
# whole session on a virtual cable. cmake --install to another prefix names
# that prefix in the unit.
#   package_session_test.sh BUILD_DIR SAMPLE.tap
set -eu
build=$1
sample=$2
scratch=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/out/nibblewire_*.deb)
[ "$(dpkg-deb -f "$deb" Section)" = otherosfs ] || fail "section"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "no dependencies from shlibdeps"
dpkg-deb -f "$deb" Depends | grep -q 'opense-basic' || fail "no dependency on opense-basic, the emulated 48K's ROM"
dpkg-deb -f "$deb" Depends | grep -q 'libspectrum' || fail "no dependency on libspectrum, which plays the tapes"
lintian --fail-on error "$deb" || fail "lintian"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/nibblewire usr/bin/nibblewire-virtual usr/bin/nibblewire-client \
    usr/share/man/man1/nibblewire.1.gz usr/share/man/man1/nibblewire-virtual.1.gz \
    usr/share/man/man1/nibblewire-client.1.gz usr/lib/modules-load.d/nibblewire.conf \
    usr/lib/systemd/system/nibblewire@.service; do
  [ -e "$root/$file" ] || fail "$file is not in the package"
done
grep -qx ppdev "$root/usr/lib/modules-load.d/nibblewire.conf" || fail "ppdev is not loaded at boot"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  mandoc -Tlint "$page" || fail "mandoc -Tlint $page"
done

# The unit, against this machine's targets in a root of its own (no booted
# systemd is needed); any warning counts.
units=$root/usr/lib/systemd/system
cp /lib/systemd/system/*.target /lib/systemd/system/*.slice "$units"/
for unit in nibblewire@.service nibblewire@2.service; do
  systemd-analyze verify --man=no --root="$root" "$unit" >"$scratch/verify.log" 2>&1 ||
    { cat "$scratch/verify.log"; fail "systemd-analyze verify $unit"; }
  [ -s "$scratch/verify.log" ] && { cat "$scratch/verify.log"; fail "systemd-analyze warns on $unit"; }
done
grep -q '^ExecStart=/usr/bin/nibblewire ' "$units/nibblewire@.service" || fail "the unit names another program"
grep -q '^SupplementaryGroups=lp$' "$units/nibblewire@.service" || fail "the unit is not in group lp"

bin=$root/usr/bin
[ "$("$bin/nibblewire" --version)" = "nibblewire $("$bin/nibblewire-virtual" --version | cut -d' ' -f2)" ] ||
  fail "--version"
mkdir "$scratch/system"
if "$bin/nibblewire" --check --system-root "$scratch/system" >"$scratch/check.txt"; then fail "--check on an empty system"; fi
grep -q '^problem: the kernel knows no parallel port' "$scratch/check.txt" || fail "--check: $(cat "$scratch/check.txt")"

# A whole session from the unpacked programs.
disk=$scratch/disk
cable=$scratch/cable
mkdir "$disk"
client() { "$bin/nibblewire-client" --cable "$cable" --timeout 20 "$@"; }
timeout 120 "$bin/nibblewire-virtual" --root "$disk" "$cable" 2 &
server=$!
# The client attaches only to a cable that a server has made.
for _ in $(seq 100); do
  [ -e "$cable" ] && break
  sleep 0.05
done
client open hello save "$sample" >/dev/null || fail "save"
cmp -s "$sample" "$disk/HELLO.TAP" || fail "HELLO.TAP holds other bytes than the saved tape"
client open hello load --blocks 2 -o "$scratch/loaded.tap" >/dev/null || fail "load"
cmp -s "$sample" "$scratch/loaded.tap" || fail "the loaded blocks differ from the saved ones"
client cmd "MD GAMES" cmd "CD GAMES" cmd "CD .." cat >"$scratch/cat.txt" || fail "cat"
grep -q 'HELLO\.' "$scratch/cat.txt" || fail "the catalogue: $(cat "$scratch/cat.txt")"
[ -d "$disk/GAMES" ] || fail "MD GAMES"
client quit >/dev/null || fail "quit"
status=0
wait "$server" || status=$?
server=""
[ "$status" -eq 0 ] || fail "nibblewire-virtual ended with $status"
[ ! -e "$disk/TEMP/UNKNOWN" ] || fail "the scratch tape was left"
[ "$(od -An -tx1 -j2 -N2 "$cable" | tr -d ' ')" = 7802 ] || fail "the cable does not show 0x278"

# cmake --install elsewhere: the unit names that prefix's server.
cmake --install "$build" --prefix "$scratch/local" >/dev/null || fail "cmake --install"
grep -q "^ExecStart=$scratch/local/bin/nibblewire " "$scratch/local/lib/systemd/system/nibblewire@.service" ||
  fail "the installed unit does not name $scratch/local/bin/nibblewire"
[ -x "$scratch/local/bin/nibblewire" ] || fail "cmake --install put no nibblewire"
echo "package: built, lintian-clean, unit verified, session run from the unpacked programs"
