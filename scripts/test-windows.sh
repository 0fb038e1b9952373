#!/usr/bin/env bash
# The Windows build's tests: builds build-windows/ and the release zip (scripts/build-windows.sh
# --zip), runs every suite under Wine through ctest, in the Wine prefix of the build tree's own
# (build-windows/wine), then the unzipped vorn.exe from end to end (scripts/wine-end-to-end.sh).
# One wineserver serves the whole run: left to itself it quits seconds after each program ends,
# and a program that starts while it quits can stall or fail to start its own children. Wine's
# own services start once, up front and with no output: started by a test, they would hold its
# output open, and ctest would wait for them as long as the wineserver lives.
# Prints the count as ctest does, and the times of the build (with the Wine prefix the first time)
# and of the runs.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VORN_WINDOWS_BUILD:-build-windows}
jobs=${VORN_JOBS:-$(nproc)}
mkdir -p "$build"
export VORN_WINEPREFIX
VORN_WINEPREFIX=$(cd "$build" && pwd)/wine

start=$(date +%s)
scripts/build-windows.sh --zip
built=$(date +%s)
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
# The prefix is the build tree's own: a server left there by an earlier run is ours to end.
WINEPREFIX=$VORN_WINEPREFIX "$wineserver" -k 2>/dev/null || true
WINEPREFIX=$VORN_WINEPREFIX "$wineserver" -p
trap 'WINEPREFIX=$VORN_WINEPREFIX "$wineserver" -k 2>/dev/null || true' EXIT
scripts/wine-run.sh wineboot </dev/null >/dev/null 2>&1 || true
status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" || status=$?
suites=$(date +%s)
scripts/wine-end-to-end.sh 2> >(grep -v 'FS volume label and serial are not available' >&2) || status=$?
done_at=$(date +%s)
echo "Windows build and zip: $((built - start)) s; Wine suites: $((suites - built)) s;" \
     "the zip end to end: $((done_at - suites)) s"
exit "$status"
