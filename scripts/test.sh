#!/usr/bin/env bash
# Every test: builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs the suite with
# ctest, checks that clang builds it too, builds the Windows tree with mingw-w64 and runs its
# suites under Wine (VORN_SKIP_WINDOWS=1 leaves that out), then gives each fuzzer a short run.
# VORN_JOBS caps the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${VORN_JOBS:-$(nproc)}
windows=true
if [ "${VORN_SKIP_WINDOWS:-0}" = 1 ]; then windows=false; fi
if $windows; then scripts/install-deps.sh --windows; else scripts/install-deps.sh; fi
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs"
# clang must build everything warning-free as well (warnings are errors).
cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-clang -j"$jobs" >/dev/null
if $windows; then VORN_JOBS=$jobs scripts/test-windows.sh; fi
if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh "${VORN_FUZZ_SECONDS:-5}"; fi
