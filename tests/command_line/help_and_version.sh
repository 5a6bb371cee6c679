#!/usr/bin/env bash
# The program's --help and --version answer with no display, no session bus and
# no data folder, exit 0, and start nothing (no data folder appears).
# Usage: help_and_version.sh PROGRAM VERSION
set -uo pipefail
program=$1 version=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
failed=0

run() {  # run ARGS...: the program without a desktop; sets out, err, code
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
    HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" \
    "$program" "$@" 2>"$home/stderr")
  code=$?
  err=$(cat "$home/stderr")
}

expect() {  # expect WHAT CONDITION...
  local what=$1; shift
  if ! "$@"; then echo "FAIL: $what (exit $code, out: ${out:0:200}, err: ${err:0:200})"; failed=1; fi
}

# args | what the first line of standard output must be
while IFS='|' read -r args first; do
  read -ra argv <<<"$args"
  run "${argv[@]}"
  expect "$args exits 0" test "$code" -eq 0
  expect "$args prints '$first' first" test "$(head -n1 <<<"$out")" = "$first"
  expect "$args writes nothing to standard error" test -z "$err"
done <<EOT
--help|Usage: orvanta [OPTION]...
-h|Usage: orvanta [OPTION]...
--version|orvanta $version
--automation --version|orvanta $version
--quick-capture --help|Usage: orvanta [OPTION]...
EOT

run --help
for option in --quick-capture --automation --help --version; do
  expect "--help names $option" grep -q -- "$option" <<<"$out"
done

# Nothing started: no data, cache or lock folder was made.
expect "no folder created under the home folder" test -z "$(ls -A "$home" | grep -vx stderr)"

# Standard output that cannot be written is a failure, not a success.
env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version >/dev/full 2>/dev/null
code=$? out= err=
expect "--version into a full disk fails" test "$code" -ne 0

# Without --help or --version, no display is still the failure it was.
run
expect "a start without a display fails" test "$code" -ne 0
expect "a start without a display says so" grep -q "cannot open the display" <<<"$err"

exit "$failed"
