#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Proves the manual pages as man shows them: every page in docs/man clean
# under mandoc -Tlint, and each command entry of nibblewire-client.1 whole on
# its tag line, the command's name, its positionals and every option its
# --help lists, as a .TP tag broken over several input lines loses the rest
# of the synopsis into the entry's text.
#   manual_pages_test.sh SOURCE_DIR NIBBLEWIRE_CLIENT
set -eu
source_dir=$1
client=$2
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
if ! command -v mandoc >/dev/null; then
  echo "SKIP: mandoc is not installed (scripts/install-deps installs it)"
  exit 77
fi

for page in "$source_dir"/docs/man/*.1; do
  messages=$(mandoc -Tlint "$page" 2>&1) || true
  [ -z "$messages" ] || fail "mandoc -Tlint $page:
$messages"
done

# The rendered page, wide enough that no tag wraps, without the overstrikes
# of bold and underline.
rendered=$(mandoc -Tascii -O width=200 "$source_dir/docs/man/nibblewire-client.1" | sed 's/.\x08//g')
commands=$(printf '%s\n' "$rendered" | sed -n '/^COMMANDS/,/^[A-Z]/p')
names=$("$client" --help | sed -n '/^Subcommands:/,$p' | sed -n 's/^  \([a-z][a-z]*\) .*/\1/p')
[ -n "$names" ] || fail "nibblewire-client --help lists no commands"
for name in $names; do
  tag=$(printf '%s\n' "$commands" | grep -E "^       $name( |\$)" | head -n 1) ||
    fail "no entry for $name in the COMMANDS of nibblewire-client.1"
  help=$("$client" "$name" --help)
  # Positionals after [OPTIONS] on the usage line, brackets dropped.
  positionals=$(printf '%s\n' "$help" | sed -n "s/^Usage: .* $name \[OPTIONS\]//p" | tr -d '[]')
  options=$(printf '%s\n' "$help" | sed -n '/^Options:/,$p' | sed -n 's/^  \(-[^ ]*\).*/\1/p' | { grep -v -e '^-h,--help$' || true; })
  for word in $positionals; do
    printf '%s\n' "$tag" | grep -qiF -- "$word" || fail "the tag of $name lacks $word: '$tag'"
  done
  for option in $options; do
    found=no
    for alias in $(printf '%s\n' "$option" | tr ',' ' '); do
      printf '%s\n' "$tag" | grep -qE -- "(^| |\[)$alias( |\]|\$)" && found=yes
    done
    [ "$found" = yes ] || fail "the tag of $name lacks $option: '$tag'"
  done
  opened=$(printf '%s' "$tag" | tr -cd '[' | wc -c)
  closed=$(printf '%s' "$tag" | tr -cd ']' | wc -c)
  [ "$opened" = "$closed" ] || fail "the tag of $name is cut inside brackets: '$tag'"
done
echo "manual pages: clean, and every command of nibblewire-client whole on its tag line"
