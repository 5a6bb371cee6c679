#!/usr/bin/env bash
# Memory after start at 0, 20,000 and 100,000 actions in the real window (see start_memory.mjs).
# Usage: bench/start_memory.sh   (ROUNDS=5 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/orvanta ] || scripts/build
if [ ! -d tests/e2e/node_modules ]; then (cd tests/e2e && npm ci --no-audit --no-fund); fi
exec timeout 1800 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" node bench/start_memory.mjs 2> >(grep -v dbus-daemon >&2)
