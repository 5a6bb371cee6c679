#!/usr/bin/env bash
# Benchmark of image uploads through the notes images in the real window (see upload.mjs).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/orvanta ] || scripts/build
if [ ! -d tests/e2e/node_modules ]; then (cd tests/e2e && npm ci --no-audit --no-fund); fi
exec timeout 900 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" node bench/upload.mjs 2>/dev/null
