#!/usr/bin/env bash
# Backup speed against the same work done with the standard tools: the
# program's backup of a data folder (10,000 actions, 200 MB of images) versus
# `sqlite3 .backup` of the database plus `zip -r -6` of the copy and the two
# folders. Prints the best of three runs of each and their ratio (goal: <= 1.1).
# Usage: bench/backup.sh [build-dir]
set -euo pipefail
build=${1:-build}
bin="$build/bench_backup"
[ -x "$bin" ] || { echo "build $bin first (cmake --build $build --target bench_backup)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin" generate "$work/data"
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

ours=""
for _ in 1 2 3; do
  t=$("$bin" backup "$work/data" "$work/ours")
  rm -rf "$work/ours"
  ours=$(printf '%s\n%s\n' "$ours" "$t" | sed '/^$/d' | sort -n | head -1)
done

base=""
for _ in 1 2 3; do
  mkdir -p "$work/base"
  start=$(now_ms)
  sqlite3 "$work/data/orvanta.db" ".backup '$work/base/orvanta.db'"
  (cd "$work/base" && zip -q -6 out.zip orvanta.db)
  (cd "$work/data" && zip -q -r -6 "$work/base/out.zip" images logos)
  t=$(( $(now_ms) - start ))
  size_base=$(stat -c %s "$work/base/out.zip")
  rm -rf "$work/base"
  base=$(printf '%s\n%s\n' "$base" "$t" | sed '/^$/d' | sort -n | head -1)
done

echo "orvanta backup:            ${ours} ms"
echo "sqlite3 .backup + zip -r -6: ${base} ms (archive ${size_base} bytes)"
awk -v a="$ours" -v b="$base" 'BEGIN { printf "ratio: %.2fx (goal <= 1.1x)\n", a / b }'
