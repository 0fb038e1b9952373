#!/usr/bin/env bash
# Fresh machine to a working vorn: installs the packages, builds a Release, installs it into
# ~/.local (PREFIX overrides), and runs an import and an export of the example unit file with the
# installed vorn, checking that the file comes back byte for byte. VORN_JOBS caps the parallel jobs
# (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=${PREFIX:-$HOME/.local}
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF
cmake --build build -j"${VORN_JOBS:-$(nproc)}"
cmake --install build --prefix "$prefix" >/dev/null
vorn=$prefix/bin/vorn

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
example=examples/UNIT.DAT
kind=unit
if [ ! -f "$example" ]; then example=examples/STRBUILD.DAT; kind=strbuild; fi
cp "$example" "$work/GAME.DAT"
"$vorn" import "$kind" "$work/GAME.DAT" --db "$work/vorn.sqlite"
"$vorn" export "$kind" "$work/GAME.DAT" --db "$work/vorn.sqlite"
cmp "$example" "$work/GAME.DAT"
echo "vorn is installed as $vorn (man vorn, bash completion and the packages beside it);"
echo "$example went into SQLite and came back unchanged."
case ":$PATH:" in
  *":$prefix/bin:"*) echo "Run it as: vorn help" ;;
  *) echo "$prefix/bin is not on your PATH: run export PATH=\"$prefix/bin:\$PATH\" (and add that"
     echo "line to ~/.bashrc), or run it as $vorn" ;;
esac
