#!/usr/bin/env bash
# Every test: builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs the suite with
# ctest, then gives each fuzzer a short run when the fuzz script is there.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh "${VORN_FUZZ_SECONDS:-5}"; fi
