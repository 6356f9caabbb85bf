#!/usr/bin/env bash
# Installs what is needed, builds jyn twice (release, and with the address and
# undefined-behaviour sanitizers) and runs every test in both. Between the two it builds the
# fuzz targets (clang, libFuzzer) and runs each briefly on its corpus (FUZZ_SECONDS each,
# default 20; 0 skips).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")

if [ "${FUZZ_SECONDS:-20}" != 0 ]; then bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"; fi

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJYN_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")

