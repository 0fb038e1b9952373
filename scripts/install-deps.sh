#!/usr/bin/env bash
# Installs the Debian packages vorn builds and tests with; does nothing when they are all there.
set -euo pipefail

packages=(cmake make g++ clang libclang-rt-14-dev libsqlite3-dev sqlite3 libgtest-dev
          libcli11-dev libtomlplusplus-dev libxxhash-dev time)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
