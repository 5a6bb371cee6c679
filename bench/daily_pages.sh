#!/usr/bin/env bash
# Benchmark of the today page and the inbox in the real window (see daily_pages.mjs).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/orvanta ] || scripts/build
if [ ! -d tests/e2e/node_modules ]; then (cd tests/e2e && npm ci --no-audit --no-fund); fi
exec timeout 600 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" node bench/daily_pages.mjs 2>/dev/null
