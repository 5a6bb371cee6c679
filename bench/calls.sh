#!/usr/bin/env bash
# What a call from the page costs, and first paint, in one run: the creates and the
# cheapest reads through the real window against python's sqlite3 floor and a bare
# round trip over the same kind of channel (bench/window.mjs, its create part), then
# first paint against a bare WebKitGTK window painted the same way (bench/startup.sh).
# Goals: creates <= 1.5x, reads <= 3x, first paint <= 1.00x.
# Usage: bench/calls.sh [paint runs]   (CREATE_ROUNDS=5 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
echo "load before: $(uptime)"
BENCH_PARTS=create bench/window.sh
bench/startup.sh "${1:-5}"
echo "load after: $(uptime)"
