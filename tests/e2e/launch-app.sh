#!/bin/sh
# Started by WebKitWebDriver in place of the program: runs it, records its PID and,
# when it ends, its exit status, in $ORVANTA_E2E_STATE.
#
# WebKitWebDriver kills this script outright (SIGKILL) once its session ends, and
# closing the program's window ends the session: the status is recorded by a child
# of this script, which outlives it.
(
  "$ORVANTA_E2E_BINARY" "$@" &
  pid=$!
  echo "$pid" > "$ORVANTA_E2E_STATE/pid"
  wait "$pid"
  status=$?
  echo "$status" > "$ORVANTA_E2E_STATE/status.tmp" && mv "$ORVANTA_E2E_STATE/status.tmp" "$ORVANTA_E2E_STATE/status"
  exit "$status"
) &
keeper=$!
trap 'kill "$(cat "$ORVANTA_E2E_STATE/pid" 2>/dev/null)" 2>/dev/null' TERM INT HUP
wait "$keeper"
status=$?
# A signal ends the wait early; the program's own status comes once it has ended.
while kill -0 "$keeper" 2>/dev/null; do
  wait "$keeper"
  status=$?
done
exit "$status"
