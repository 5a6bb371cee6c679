#!/usr/bin/env bash
# Lists, creates and small reads through the real window against their floors (see window.mjs).
# Usage: bench/window.sh   (ROUNDS=5 by default; BENCH_PARTS=list or create for one half)
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/orvanta ] && [ -x build/bench_window_floor ] || scripts/build
if [ ! -d tests/e2e/node_modules ]; then (cd tests/e2e && npm ci --no-audit --no-fund); fi
exec timeout 900 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" node bench/window.mjs 2> >(grep -v dbus-daemon >&2)
