#!/usr/bin/env bash
# Instructions per emulated frame, counted by callgrind inside the frame loop only, so later
# changes can be compared independently of the machine's noise.
# Usage: bench/callgrind.sh [IMAGE] [FRAMES]
set -euo pipefail
cd "$(dirname "$0")/.."
image="${1:-../shared/testroms/gb/blargg/cpu_instrs/cpu_instrs.gb}"
frames="${2:-600}"
command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install valgrind)"; exit 1; }
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DJYN_DESKTOP=OFF -DJYN_TESTS=OFF >/dev/null
cmake --build build-bench >/dev/null
out=$(mktemp -d)
valgrind --tool=callgrind --callgrind-out-file="$out/cg.out" --toggle-collect='RunOneFrame()' \
  ./build-bench/jyn-headless --frames "$frames" "$image" >/dev/null 2>"$out/log"
total=$(sed -n 's/^summary: //p' "$out/cg.out")
echo "image=$(basename "$image") frames=$frames instructions=$total per_frame=$((total / frames))"
rm -rf "$out"
