#!/usr/bin/env bash
# Runs one command in a desktop of its own and answers its exit status:
#
#   tests/e2e/own-desktop.sh COMMAND [ARGS...]
#
# The desktop is a virtual X display, a private D-Bus session with a Secret Service
# (a keyring unlocked with an empty password), a notification server and an
# accessibility bus, and a runtime folder. Nothing of it is shared with another
# desktop, so several commands can run side by side (see run-all.sh). Everything
# started here is stopped by its PID when the command ends.
set -uo pipefail

has_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}

wait_for_owner() {
  for _ in $(seq 100); do has_owner "$1" && return 0; sleep 0.1; done
  echo "own-desktop: nothing took $1 on the session bus" >&2
  return 1
}

if [ -z "${ORVANTA_DESKTOP_ROOT:-}" ]; then
  # Outside: the display, then the rest of this script again inside a session bus.
  root=$(mktemp -d "${TMPDIR:-/tmp}/orvanta-desktop-XXXXXX")
  mkdir -m 700 "$root/run"
  mkdir "$root/tmp" "$root/config" "$root/cache"
  xvfb=
  session=
  leave() {
    [ -z "$session" ] || kill "$session" 2>/dev/null
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$root"
  }
  trap leave EXIT
  trap 'exit 143' TERM INT HUP
  # Xvfb takes the first free display and writes its number on descriptor 3: two
  # desktops that start at the same moment never pick the same one.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$root/display" 2>"$root/xvfb.err" &
  xvfb=$!
  for _ in $(seq 400); do
    [ -s "$root/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -s "$root/display" ]; then
    echo "own-desktop: Xvfb did not start:" >&2
    cat "$root/xvfb.err" >&2
    exit 1
  fi
  # Temporary files, settings and caches of everything in this desktop stay in its
  # folder (the programs under test get folders of their own inside it).
  DISPLAY=":$(head -1 "$root/display")" XAUTHORITY='' XDG_RUNTIME_DIR="$root/run" TMPDIR="$root/tmp" \
    XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache" ORVANTA_DESKTOP_ROOT="$root" \
    dbus-run-session -- "$0" "$@" &
  session=$!
  status=0
  wait "$session" || status=$?
  session=
  exit "$status"
fi

# Inside the session bus.
unset XAUTHORITY AT_SPI_BUS_ADDRESS
root=$ORVANTA_DESKTOP_ROOT
unset ORVANTA_DESKTOP_ROOT
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# A keyring in a folder of its own, unlocked with an empty password. Without one running,
# the first program that reads a credential gets a keyring started by D-Bus activation,
# locked and without a login collection, and every later store fails.
mkdir "$root/keyring"
XDG_DATA_HOME=$root/keyring gnome-keyring-daemon --foreground --unlock --components=secrets < <(echo) >/dev/null 2>&1 &
pids+=($!)
wait_for_owner org.freedesktop.secrets || exit 1

# The accessibility bus, before the first program starts: every GTK program asks for it
# at start, and the one that the session bus would start on demand has no display (keys
# typed through it then fail). screen-reader.test.mjs reads its program over this bus.
# Its socket is named after the display, in the runtime folder: tests that give their
# programs a private session bus make a launcher of their own for the same display, which
# takes the X property that names the bus and removes the socket when it ends. So this one
# keeps its socket in a folder of its own, and its clients are given its address.
if [ -x /usr/libexec/at-spi-bus-launcher ]; then
  mkdir -m 700 "$root/a11y"
  XDG_RUNTIME_DIR=$root/a11y /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  pids+=($!)
  wait_for_owner org.a11y.Bus || exit 1
  address=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress 2>/dev/null | sed -n "s/^('\(.*\)',)$/\1/p")
  if [ -n "$address" ]; then export AT_SPI_BUS_ADDRESS=$address; fi
fi

# A notification server for the program's notifications.
if [ -x /usr/lib/notification-daemon/notification-daemon ]; then
  /usr/lib/notification-daemon/notification-daemon --replace >/dev/null 2>&1 &
  pids+=($!)
  wait_for_owner org.freedesktop.Notifications || exit 1
fi

"$@" &
pids+=($!)
wait "$!"
