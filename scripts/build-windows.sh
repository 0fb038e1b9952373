#!/usr/bin/env bash
# Cross-compiles vorn for 64-bit Windows with mingw-w64 into build-windows/ (VORN_WINDOWS_BUILD
# overrides), the tests included: bin/ then holds the DLLs (framework, packages, mingw runtime) and
# the test programs, run under Wine by scripts/test-windows.sh. Needs scripts/install-deps.sh
# --windows first (Wine included: the build lists the tests of each suite by running it).
# Usage: scripts/build-windows.sh [--zip]
#   --zip  also makes the release zip, dist/vorn-VERSION-windows-x64.zip, from an install of the
#          tree: vorn.exe and every DLL it needs in one folder, the README, its guides (docs/)
#          and the notices.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build=${VORN_WINDOWS_BUILD:-build-windows}
jobs=${VORN_JOBS:-$(nproc)}
# The build lists each suite's tests by running it under Wine, in a prefix of the build tree's
# own, which is made once here, before anything runs in parallel in it.
mkdir -p "$build"
export VORN_WINEPREFIX
VORN_WINEPREFIX=$(cd "$build" && pwd)/wine
if [ ! -f "$VORN_WINEPREFIX/system.reg" ]; then scripts/wine-run.sh wineboot --init >/dev/null 2>&1 || true; fi
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=ON >/dev/null
cmake --build "$build" -j"$jobs"

[ "${1:-}" = "--zip" ] || exit 0
version=$(sed -n 's/^project(vorn VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=vorn-$version-windows-x64
stage=$build/stage/$name
rm -rf "$build/stage"
cmake --install "$build" --prefix "$stage" >/dev/null
# Everything beside vorn.exe, so that the folder runs wherever it is unzipped.
if [ -d "$stage/lib" ]; then cp -r "$stage/lib/." "$stage/bin/" && rm -rf "$stage/lib"; fi
# The README and the guides it links to, as they stand beside it in the source tree.
cp README.md "$stage/bin/"
cp -r docs "$stage/bin/"
mkdir -p "$stage/bin/licenses"
cat >"$stage/bin/licenses/NOTICE.txt" <<'NOTICE'
vorn for Windows carries or was built with:
- SQLite (public domain; https://sqlite.org/copyright.html), compiled into vornplatform.dll.
- CLI11 (BSD 3-Clause), toml++ (MIT) and xxHash (BSD 2-Clause), header-only libraries compiled
  into vorn's code; their licence texts are in this folder (libcli11-dev.txt,
  libtomlplusplus-dev.txt, libxxhash-dev.txt).
- zlib (zlib licence), linked into vorn.exe; its licence text is in libz-mingw-w64-dev.txt.
- The GCC runtime libraries libstdc++-6.dll and libgcc_s_seh-1.dll (GPL with the GCC Runtime
  Library Exception) and libwinpthread-1.dll (MIT and BSD), from mingw-w64.
NOTICE
for doc in libcli11-dev libtomlplusplus-dev libxxhash-dev libz-mingw-w64-dev; do
  if [ ! -f "/usr/share/doc/$doc/copyright" ]; then
    echo "build-windows: no licence text of $doc (/usr/share/doc/$doc/copyright)" >&2
    exit 1
  fi
  cp "/usr/share/doc/$doc/copyright" "$stage/bin/licenses/$doc.txt"
done
# What a user runs needs no symbols for a debugger (the C++ runtime alone has 20 MB of them).
for binary in "$stage"/bin/*.exe "$stage"/bin/*.dll; do x86_64-w64-mingw32-strip --strip-unneeded "$binary"; done
# One folder holds everything vorn.exe loads: nothing is searched for elsewhere.
for need in vorn.exe vornplatform.dll VornComponents.dll VornDATComponents.dll libstdc++-6.dll \
            libgcc_s_seh-1.dll libwinpthread-1.dll; do
  if [ ! -f "$stage/bin/$need" ]; then
    echo "build-windows: the installed tree has no bin/$need" >&2
    exit 1
  fi
done
mkdir -p dist
rm -f "dist/$name.zip"
# The zip holds one folder, vorn-VERSION-windows-x64, with vorn.exe and everything beside it.
rm -rf "$build/stage/zip" && mkdir -p "$build/stage/zip"
mv "$stage/bin" "$build/stage/zip/$name"
(cd "$build/stage/zip" && zip -qr "$root/dist/$name.zip" "$name")
echo "dist/$name.zip"
