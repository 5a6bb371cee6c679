#!/bin/sh
# Started by WebKitWebDriver in place of the program: runs it, records its PID and,
# when it ends, its exit status, in $ORVANTA_E2E_STATE.
"$ORVANTA_E2E_BINARY" "$@" &
pid=$!
echo "$pid" > "$ORVANTA_E2E_STATE/pid"
trap 'kill "$pid" 2>/dev/null' TERM INT HUP
wait "$pid"
status=$?
echo "$status" > "$ORVANTA_E2E_STATE/status.tmp" && mv "$ORVANTA_E2E_STATE/status.tmp" "$ORVANTA_E2E_STATE/status"
exit "$status"
