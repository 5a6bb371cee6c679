#!/usr/bin/env bash
# The first visit to each page after a start, in the real window (see page_visits.mjs).
# Usage: bench/page_visits.sh   (ROUNDS=5, WAIT_MS=5000 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/orvanta ] || scripts/build
if [ ! -d tests/e2e/node_modules ]; then (cd tests/e2e && npm ci --no-audit --no-fund); fi
exec timeout 900 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" node bench/page_visits.mjs 2> >(grep -v dbus-daemon >&2)
