#!/usr/bin/env bash
# Builds the import fuzzers with clang in build-fuzz/ and runs each for SECONDS (default 60),
# several at once. Usage: scripts/fuzz.sh [SECONDS] [KIND_ID...]   (e.g. scripts/fuzz.sh 5)
# Each fuzzer starts from its seeds (tests/fuzz/corpus/ID), its past findings
# (tests/fuzz_regressions/ID) and every example file, and grows its corpus in
# build-fuzz/corpus/ID. A finding lands in build-fuzz/findings/ID/; copy it into
# tests/fuzz_regressions/ID/ once fixed, so that ctest replays it. VORN_FUZZ_JOBS caps how many
# fuzzers run at once (default: 6, or fewer cores). Exits non-zero when any fuzzer found something.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=${VORN_FUZZ_BUILD:-build-fuzz}
cores=$(nproc)
jobs=${VORN_FUZZ_JOBS:-$((cores < 6 ? cores : 6))}

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORN_FUZZ=ON -DVORN_TESTS=OFF >/dev/null
cmake --build "$build" --target vorn_fuzzers -j"$cores" >/dev/null

ids=("$@")
if [ ${#ids[@]} -eq 0 ]; then
  for f in "$build"/bin/fuzz_import_*; do ids+=("${f##*/fuzz_import_}"); done
fi

run_one() {
  local id=$1 corpus="$build/corpus/$1" findings="$build/findings/$1" log="$build/logs/$1.log"
  mkdir -p "$corpus" "$findings" "$build/logs"
  # A kind of the second package (ID_dat) shares the seeds of its namesake.
  for seeds in "tests/fuzz/corpus/${id%_dat}" "tests/fuzz_regressions/$id"; do
    if [ -d "$seeds" ]; then cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true; fi
  done
  cp -n examples/*.DAT "$corpus"/ 2>/dev/null || true
  if "$build/bin/fuzz_import_$id" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1; then
    echo "$id: ok, $(grep -o 'number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$') runs"
  else
    echo "$id: FOUND A FAILURE, see $log and $findings/"
    return 1
  fi
}

status=0
running=0
for id in "${ids[@]}"; do
  run_one "$id" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit "$status"
