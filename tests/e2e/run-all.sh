#!/usr/bin/env bash
# Runs the platform tests that need a desktop session and every end-to-end test file,
# each in a desktop of its own (own-desktop.sh: X display, session bus, keyring,
# notification server, accessibility bus), several at once. Prints each file's cases
# as it ends, the whole report of each failed case, and last the line
# "N passed, N failed". Fails when anything failed.
#
#   ORVANTA_E2E_ONLY="a.test.mjs b.test.mjs"   only those files (no platform tests)
#   ORVANTA_E2E_JOBS=N                          how many desktops at once
#   ORVANTA_E2E_FILE_TIMEOUT=S                  seconds one file may take (900)
set -uo pipefail
cd "$(dirname "$0")/../.."

desktop=tests/e2e/own-desktop.sh
file_timeout=${ORVANTA_E2E_FILE_TIMEOUT:-900}

# Files that take minutes (a screen reader answers each key only after a pause): they
# start first, so that the run does not end waiting for one of them. Files not seen yet
# in a run on this machine (see $timings) are placed by this list.
long_files="orca screen-reader"
# Files that must not share the machine with another desktop, with the reason.
alone_files=""

# How long each file took when it last ran here, to start the longest first.
timings=build/e2e-timings.txt

# One desktop per three cores (a window, its web process and its test each keep
# a core busy at times), at most six, and no more than half the free memory in
# gigabytes (a desktop with its window takes up to about one).
jobs=${ORVANTA_E2E_JOBS:-}
if [ -z "$jobs" ]; then
  jobs=$(( $(nproc) / 3 ))
  [ "$jobs" -le 6 ] || jobs=6
  free_gib=$(awk '/^MemAvailable:/ { print int($2 / 1048576) }' /proc/meminfo)
  [ "$jobs" -le $(( free_gib / 2 )) ] || jobs=$(( free_gib / 2 ))
  [ "$jobs" -ge 1 ] || jobs=1
fi

logs=$(mktemp -d "${TMPDIR:-/tmp}/orvanta-e2e-logs-XXXXXX")
declare -A job_of=()   # PID of a running job -> its name
declare -A began=()    # name -> start time (seconds)
stop_all() {
  for p in "${!job_of[@]}"; do kill -TERM "$p" 2>/dev/null; done
  for p in "${!job_of[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$logs"
}
trap stop_all EXIT
trap 'exit 143' TERM INT HUP

# The files, longest first.
if [ -n "${ORVANTA_E2E_ONLY:-}" ]; then
  files=$(for f in $ORVANTA_E2E_ONLY; do basename "$f"; done)
else
  files=$(cd tests/e2e && ls ./*.test.mjs | sed 's|^\./||')
fi
order() {
  local f seconds
  for f in $files; do
    seconds=$( [ -f "$timings" ] && awk -v f="$f" '$2 == f { print $1 }' "$timings" | tail -1)
    if [ -z "$seconds" ]; then
      seconds=0
      for l in $long_files; do case $f in "$l"*) seconds=100000 ;; esac; done
    fi
    echo "$seconds $f"
  done | sort -k1,1nr -k2 | awk '{ print $2 }'
}
queue=()
alone=()
for f in $(order); do
  case " $alone_files " in *" $f "*) alone+=("$f") ;; *) queue+=("$f") ;; esac
done

passed=0
failed=0

# Starts one job: `name` runs `command...` in a desktop of its own; its output is kept
# in $logs/name.
start() {
  local name=$1; shift
  began[$name]=$(date +%s)
  timeout "$file_timeout" "$desktop" "$@" > "$logs/$name" 2>&1 &
  job_of[$!]=$name
}

# The summary of an ended end-to-end file.
report_file() {
  local name=$1 status=$2 seconds=$3 out=$logs/$1 p f
  p=$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$out" | tail -1)
  f=$(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$out" | tail -1)
  # No summary (the run was cut short or never started), or a failure the cases did
  # not show: counted as one more failure, and the end of its output is shown.
  local unshown=
  if [ -z "$p$f" ] || { [ "$status" -ne 0 ] && [ "${f:-0}" -eq 0 ]; }; then
    unshown=1
    f=$(( ${f:-0} + 1 ))
  fi
  echo "== $name: ${p:-0} passed, ${f:-0} failed (${seconds} s)"
  grep -E "^(not )?ok " "$out"
  # The whole report of each failed case (its error, expected and actual values).
  awk '/^not ok /{ show = 1 } /^ok /{ show = 0 } show { print } show && /^  \.\.\.$/ { show = 0 }' "$out"
  if [ "${f:-0}" -gt 0 ]; then
    # What the file itself printed (a load error, the tests' own messages).
    grep '^# ' "$out" | grep -vE '^# (Subtest: .*|(tests|suites|pass|fail|cancelled|skipped|todo|duration_ms) [0-9.]+)$' | tail -80
  fi
  if [ "$status" -eq 124 ]; then
    echo "$name did not end within $file_timeout s"
  fi
  [ -z "$unshown" ] || tail -40 "$out"
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0}))
  mkdir -p build
  { [ -f "$timings" ] && awk -v f="$name" '$2 != f' "$timings"; echo "$seconds $name"; } > "$timings.new"
  mv "$timings.new" "$timings"
}

# The summary of the ended platform tests.
report_platform() {
  local status=$1 seconds=$2 out=$logs/$3 p f
  echo "== platform tests (${seconds} s)"
  grep -E "^\[  (PASSED|FAILED|SKIPPED) |Failure" -A3 "$out" | tail -40
  p=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$out" | tail -1)
  f=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' "$out" | tail -1)
  if [ -z "$p$f" ] || { [ "$status" -ne 0 ] && [ "${f:-0}" -eq 0 ]; }; then
    f=$(( ${f:-0} + 1 ))
    tail -40 "$out"
  fi
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0}))
}

# Waits for any one job to end and reports it.
reap() {
  local pid status=0 name seconds
  wait -n -p pid "${!job_of[@]}" || status=$?
  name=${job_of[$pid]}
  unset "job_of[$pid]"
  seconds=$(( $(date +%s) - ${began[$name]} ))
  if [ "$name" = platform ]; then report_platform "$status" "$seconds" "$name"
  else report_file "$name" "$status" "$seconds"; fi
}

echo "== end-to-end tests: ${#queue[@]} files at most $jobs at once${alone:+, then ${#alone[@]} alone}"
if [ -n "${ORVANTA_E2E_ONLY:-}" ]; then
  echo "platform tests skipped (ORVANTA_E2E_ONLY is set)"
elif [ -x build/test_platform ]; then
  start platform env ORVANTA_TEST_SECRET_SERVICE=1 timeout 300 build/test_platform --gtest_brief=1
else
  echo "build/test_platform is missing"; failed=$((failed + 1))
fi

run_file() { start "$1" sh -c 'cd tests/e2e && exec node --test --test-reporter=tap "./$1"' sh "$1"; }
for f in "${queue[@]}"; do
  while [ "${#job_of[@]}" -ge "$jobs" ]; do reap; done
  run_file "$f"
done
while [ "${#job_of[@]}" -gt 0 ]; do reap; done
for f in "${alone[@]}"; do
  run_file "$f"
  reap
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
