#!/usr/bin/env bash
# Instructions per emulated frame, counted by callgrind inside RunOneFrame only (the machine's
# frame, sound mixing and drawing; not loading or start-up), so later changes can be compared
# independently of the machine's noise. Drawing is on, as in the desktop program.
# Usage: bench/callgrind.sh [IMAGE] [FRAMES]   (default cpu_instrs.gb, 600 frames)
set -euo pipefail
cd "$(dirname "$0")/.."
image="${1:-../shared/testroms/gb/blargg/cpu_instrs/cpu_instrs.gb}"
frames="${2:-600}"
command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install valgrind)"; exit 1; }
[ -f "$image" ] || { echo "no image $image"; exit 1; }
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DJYN_DESKTOP=OFF -DJYN_TESTS=OFF >/dev/null
cmake --build build-bench --target jyn-headless >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/start"
valgrind --tool=callgrind --callgrind-out-file="$out/cg.out" --toggle-collect='RunOneFrame()' \
  ./build-bench/jyn-headless --start-dir "$out/start" --frames "$frames" "$image" >/dev/null 2>"$out/log"
total=$(sed -n 's/^summary: //p' "$out/cg.out")
[ -n "$total" ] || { echo "callgrind gave no count; see its log:"; cat "$out/log"; exit 1; }
echo "image=$(basename "$image") frames=$frames instructions=$total per_frame=$((total / frames))"
