#!/usr/bin/env bash
# The full form of the reliability tests, on demand: the fault sweep, 100
# SIGKILL trials, the concurrency runs with more processes, 3,000 hostile
# command lines, jlsync's random rounds and 200 kills through real git, and each fuzz target for SECONDS (default 300) when clang
# is there. Each test prints its figures. Usage: scripts/reliability.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}

cmake -S . -B build >/dev/null
cmake --build build
for check in faults crash concurrency hostile; do
  echo "== $check"
  python3 tests/reliability/$check.py --bin build/bin --full
done
if command -v git >/dev/null; then
  echo "== sync through git: 20 random rounds on three clones, 200 kills"
  python3 jlsync/git_sync_test.py --bin build/bin --rounds 20 --kills 200
fi

if ! command -v clang++ >/dev/null; then
  echo "== fuzzing skipped: no clang++"
  exit 0
fi
echo "== fuzzing, $seconds s per target"
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DJOTLOG_FUZZ=ON -DJOTLOG_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build build-fuzz
log=build-fuzz/fuzz.log
if ! ctest --test-dir build-fuzz -L fuzz -j3 -V >"$log" 2>&1; then
  grep -E 'ERROR|SUMMARY|Test +#|artifact' "$log" | head -40
  exit 1
fi
grep -E '^[0-9]+: Done [0-9]+ runs|Test +#' "$log"
