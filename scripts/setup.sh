#!/usr/bin/env bash
# Fresh machine to a working vorn: installs the packages, builds a Release, and runs an import and
# an export of the example unit file, checking that the file comes back byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF
cmake --build build -j"$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
example=examples/UNIT.DAT
kind=unit
if [ ! -f "$example" ]; then example=examples/STRBUILD.DAT; kind=strbuild; fi
cp "$example" "$work/GAME.DAT"
build/bin/vorn import "$kind" "$work/GAME.DAT" --db "$work/vorn.sqlite"
build/bin/vorn export "$kind" "$work/GAME.DAT" --db "$work/vorn.sqlite"
cmp "$example" "$work/GAME.DAT"
echo "vorn is built in build/bin; $example went into SQLite and came back unchanged."
