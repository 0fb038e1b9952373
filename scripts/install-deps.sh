#!/usr/bin/env bash
# Installs the Debian packages vorn builds and tests with, then the pinned SQLite amalgamation that
# vorn compiles in (scripts/fetch-sqlite.sh); does nothing when they are all there. With --windows
# also what the Windows build needs: the mingw-w64 cross compilers, Wine to run its tests,
# GoogleTest's source and npm. Without the amalgamation (no network) a Linux build takes the
# system's SQLite; the Windows build needs it.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make g++ clang libclang-rt-14-dev libsqlite3-dev sqlite3 libgtest-dev
          libcli11-dev libtomlplusplus-dev libxxhash-dev zlib1g-dev time curl ca-certificates)
windows=false
if [ "${1:-}" = "--windows" ]; then
  windows=true
  packages+=(mingw-w64 wine64 googletest libz-mingw-w64-dev npm zip unzip)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm may come with Node.js from elsewhere than Debian's package.
if [ ${#missing[@]} -gt 0 ] && command -v npm >/dev/null; then
  kept=()
  for p in "${missing[@]}"; do [ "$p" = npm ] || kept+=("$p"); done
  missing=("${kept[@]+"${kept[@]}"}")
fi
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if $windows; then
  scripts/fetch-sqlite.sh
elif ! scripts/fetch-sqlite.sh; then
  echo "warning: no SQLite amalgamation; this build takes the system's SQLite (libsqlite3-dev)" >&2
fi
