#!/usr/bin/env bash
# The Windows build's tests: builds build-windows/ (scripts/build-windows.sh) and runs its suites
# under Wine through ctest, in the Wine prefix of the build tree's own (build-windows/wine).
# Prints the count as ctest does, and the times of the build (with the Wine prefix the first time)
# and of the run.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VORN_WINDOWS_BUILD:-build-windows}
jobs=${VORN_JOBS:-$(nproc)}
mkdir -p "$build"
export VORN_WINEPREFIX
VORN_WINEPREFIX=$(cd "$build" && pwd)/wine

start=$(date +%s)
scripts/build-windows.sh
built=$(date +%s)
status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" || status=$?
done_at=$(date +%s)
echo "Windows build: $((built - start)) s; Wine test run: $((done_at - built)) s"
exit "$status"
