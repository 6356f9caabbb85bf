#!/usr/bin/env bash
# Installs what is needed, builds jyn twice and runs every test in both: a release build (with
# the desktop program and its GUI tests), and one instrumented build (clang, address and
# undefined-behaviour sanitizers, fuzzing coverage) that runs the tests again under the
# sanitizers and runs each fuzz target briefly on its seeds and kept findings: FUZZ_RUNS inputs
# from a fixed seed (default 500; 0 skips), so the result does not depend on the machine's speed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
# A compiler cache, where one is installed, makes a second run quick; nothing depends on it.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
cmake --build build -j "$jobs"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")

CC=clang CXX=clang++ cmake -S . -B build-check -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJYN_FUZZ=ON \
  -DJYN_TESTS=ON "${launcher[@]}" >/dev/null
cmake --build build-check -j "$jobs"
if [ "${FUZZ_RUNS:-500}" != 0 ]; then
  FUZZ_BUILD=build-check FUZZ_RUNS="${FUZZ_RUNS:-500}" bash scripts/fuzz.sh 1
fi
(cd build-check && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs")
