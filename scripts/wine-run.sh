#!/usr/bin/env bash
# Runs a Windows program of the build under Wine, as ctest's emulator: headless, quiet, and in a
# Wine prefix of the build tree's own (VORN_WINEPREFIX, else build-windows/wine), never a user's.
# Usage: scripts/wine-run.sh PROGRAM.exe [ARGS...]
set -euo pipefail
program=$1
shift
if [ -z "${VORN_WINEPREFIX:-}" ]; then
  # The program lies in BUILD/bin or below BUILD: the prefix lives beside bin.
  dir=$(cd "$(dirname "$program")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ "$dir" = / ] && dir=$(cd "$(dirname "$program")" && pwd)
  VORN_WINEPREFIX="$dir/wine"
fi
export WINEPREFIX=$VORN_WINEPREFIX WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
exec "$wine" "$program" "$@"
