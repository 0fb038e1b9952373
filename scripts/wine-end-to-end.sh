#!/usr/bin/env bash
# The release zip under Wine, as a modder on Windows gets it: unzipped into a fresh folder and
# vorn.exe run from there, with nothing of the build tree on the way. Every example round-trips
# byte for byte (files named by Windows paths, Z:\..., and by relative ones); then a project:
# vorn init, import, an edit of the database with sqlite3, status, diff and export.
# Usage: scripts/wine-end-to-end.sh [ZIP]   (default: the newest dist/vorn-*-windows-x64.zip)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
zip=${1:-$(ls -t dist/vorn-*-windows-x64.zip 2>/dev/null | head -1)}
[ -n "$zip" ] && [ -f "$zip" ] || { echo "wine-end-to-end: no zip; run scripts/build-windows.sh --zip" >&2; exit 1; }
export VORN_WINEPREFIX=${VORN_WINEPREFIX:-$root/build-windows/wine}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work/unzipped"
exe=$(ls "$work"/unzipped/*/vorn.exe)
windows() { printf 'Z:%s' "$1" | tr / '\\'; }
fail() { echo "wine-end-to-end: $*" >&2; exit 1; }
# vorn.exe in the current folder, its output in $work/out and $work/err; status 0 expected, or
# the one VORN_EXPECT names (1: the answer is "no", as status and diff give for a change).
vorn() {
  local status=0
  "$root/scripts/wine-run.sh" "$exe" "$@" >"$work/out" 2>"$work/err" || status=$?
  if [ "$status" != "${VORN_EXPECT:-0}" ]; then
    cat "$work/err" >&2
    fail "vorn $* exited with $status"
  fi
}

vorn --version
grep -q '^vorn ' "$work/out" || fail "vorn --version printed: $(cat "$work/out")"

# Every example, once by Windows paths and once by relative ones.
declare -A kind=([DAMAGE.DAT]=damage [HARVEST.DAT]=harvest [PROD.DAT]=production
                 [STCRC.DAT]=stcrc [STRBUILD.DAT]=strbuild [TARGET.DAT]=target [TECH.DAT]=tech
                 [UNIT.DAT]=unit)
mkdir -p "$work/one"
cd "$work/one"
for file in "${!kind[@]}"; do
  cp "$root/examples/$file" "$work/one/$file"
  vorn import "${kind[$file]}" "$(windows "$work/one/$file")" --db "$(windows "$work/one/abs.sqlite")"
  vorn export "${kind[$file]}" "$(windows "$work/one/abs-$file")" --db "$(windows "$work/one/abs.sqlite")"
  cmp -s "$root/examples/$file" "abs-$file" || fail "$file did not come back byte for byte (Windows paths)"
  vorn import "${kind[$file]}" "$file" --db rel.sqlite
  vorn export "${kind[$file]}" "rel-$file" --db rel.sqlite
  cmp -s "$root/examples/$file" "rel-$file" || fail "$file did not come back byte for byte (relative paths)"
done

# A project in a folder with a blank and a letter outside ASCII in its name, as game folders have.
game="$work/Mein Spiel ü/data"
mkdir -p "$game"
cp "$root/examples/UNIT.DAT" "$root/examples/STRBUILD.DAT" "$root/examples/TECH.DAT" "$game/"
cd "$game"
vorn init
grep -q 'UNIT.DAT' vorn.toml || fail "vorn init wrote no entry for UNIT.DAT: $(cat vorn.toml)"
vorn import
sqlite3 vorn.sqlite "UPDATE strbuild SET Name = 'Edited on Windows' WHERE rowid = 1"
VORN_EXPECT=1 vorn status
grep -q 'STRBUILD.DAT' "$work/out" || fail "vorn status said nothing of STRBUILD.DAT: $(cat "$work/out")"
VORN_EXPECT=1 vorn diff
grep -q 'Edited on Windows' "$work/out" || fail "vorn diff did not show the edit: $(cat "$work/out")"
vorn export
grep -q 'Edited on Windows' STRBUILD.DAT || fail "the project export did not write the edit"
cmp -s "$root/examples/UNIT.DAT" UNIT.DAT || fail "UNIT.DAT changed though its table did not"
# The same project named from elsewhere by its Windows path.
cd "$work"
vorn status --project "$(windows "$game/vorn.toml")"
grep -q 'STRBUILD.DAT' "$work/out" || fail "vorn status --project said nothing of STRBUILD.DAT"
echo "wine-end-to-end: the unzipped vorn.exe round-trips every example and runs a project"
