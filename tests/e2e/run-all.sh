#!/usr/bin/env bash
# Runs inside a private D-Bus session and X display (see scripts/e2e): the platform
# tests (with a Secret Service of their own) and the end-to-end tests of the window.
set -uo pipefail
cd "$(dirname "$0")/../.."
passed=0
failed=0
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; [ -z "${a11y_runtime:-}" ] || rm -rf "$a11y_runtime"; }
trap cleanup EXIT

has_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}

# A keyring in a folder of its own, unlocked with an empty password. Without one running,
# the first program that reads a credential gets a keyring started by D-Bus activation,
# locked and without a login collection, and every later store fails.
keyring_pid=
keyring_home=
start_keyring() {
  keyring_home=$(mktemp -d)
  XDG_DATA_HOME=$keyring_home gnome-keyring-daemon --foreground --unlock --components=secrets < <(echo) >/dev/null 2>&1 &
  keyring_pid=$!
  pids+=("$keyring_pid")
  for _ in $(seq 100); do has_owner org.freedesktop.secrets && break; sleep 0.1; done
}
stop_keyring() {
  kill "$keyring_pid" 2>/dev/null
  for _ in $(seq 50); do has_owner org.freedesktop.secrets || break; sleep 0.1; done
  rm -rf "$keyring_home"
}
start_keyring

# The accessibility bus, before the first program starts: every GTK program asks for it
# at start, and the one that the session bus would start on demand has no display (keys
# typed through it then fail). screen-reader.test.mjs reads its program over this bus.
# Its socket is named after the display, in the runtime folder: tests that give their
# programs a private session bus make a launcher of their own for the same display, which
# takes the X property that names the bus and removes the socket when it ends. So this one
# keeps its socket in a folder of its own, and its clients are given its address.
a11y_runtime=
if [ -x /usr/libexec/at-spi-bus-launcher ]; then
  a11y_runtime=$(mktemp -d)
  XDG_RUNTIME_DIR=$a11y_runtime /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do has_owner org.a11y.Bus && break; sleep 0.1; done
  address=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress 2>/dev/null | sed -n "s/^('\(.*\)',)$/\1/p")
  if [ -n "$address" ]; then export AT_SPI_BUS_ADDRESS=$address; fi
fi

echo "== platform tests"
if [ -n "${ORVANTA_E2E_ONLY:-}" ]; then
  echo "skipped (ORVANTA_E2E_ONLY is set)"
elif [ -x build/test_platform ]; then
  out=$(mktemp)
  ORVANTA_TEST_SECRET_SERVICE=1 timeout 300 build/test_platform --gtest_brief=1 > "$out" 2>&1
  grep -E "^\[  (PASSED|FAILED|SKIPPED) |Failure" -A3 "$out" | tail -40
  p=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$out" | tail -1)
  f=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' "$out" | tail -1)
  if [ -z "$p$f" ]; then f=1; fi
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0}))
  rm -f "$out"
else
  echo "build/test_platform is missing"; failed=$((failed + 1))
fi
# The end-to-end programs get a fresh keyring of their own, alive until the end.
stop_keyring
start_keyring

echo "== end-to-end tests"
# A notification server for the program's notifications.
if [ -x /usr/lib/notification-daemon/notification-daemon ]; then
  /usr/lib/notification-daemon/notification-daemon --replace >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do has_owner org.freedesktop.Notifications && break; sleep 0.1; done
fi
out=$(mktemp)
# ORVANTA_E2E_ONLY="a.test.mjs b.test.mjs" runs only those files (while working on one area).
files=${ORVANTA_E2E_ONLY:-$(cd tests/e2e && echo ./*.test.mjs)}
# shellcheck disable=SC2086
(cd tests/e2e && timeout 1500 node --test --test-reporter=tap --test-concurrency=1 $files) > "$out" 2>&1
cat "$out" | grep -E "^(not )?ok |^# (pass|fail)" | head -400
# The whole report of each failed case (its error, expected and actual values).
awk '/^not ok /{show=1; n=0} /^ok /{show=0} show && n++ < 40' "$out" | head -200
p=$(sed -n 's/^# pass \([0-9]*\)/\1/p' "$out" | tail -1)
f=$(sed -n 's/^# fail \([0-9]*\)/\1/p' "$out" | tail -1)
if [ -z "$p$f" ]; then f=1; cat "$out" | tail -30; fi
passed=$((passed + ${p:-0}))
failed=$((failed + ${f:-0}))
rm -f "$out"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
