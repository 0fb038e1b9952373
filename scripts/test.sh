#!/usr/bin/env bash
# Every test: builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs the suite with
# ctest, checks that clang builds it too, then gives each fuzzer a short run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
# clang must build everything warning-free as well (warnings are errors).
cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-clang -j"$(nproc)" >/dev/null
if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh "${VORN_FUZZ_SECONDS:-5}"; fi
