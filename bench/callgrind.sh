#!/usr/bin/env bash
# Host instructions per emulated frame, counted by callgrind inside RunOneFrame only (the
# machine's frame, sound mixing and drawing; not loading or start-up), so later changes can be
# compared independently of the machine's noise. Drawing is on, as in the desktop program.
# Without an image it measures one image of each machine (Game Boy, NES, PC Engine, NSF).
# Usage: bench/callgrind.sh [FRAMES] [IMAGE...]   (default 600 frames)
set -euo pipefail
cd "$(dirname "$0")/.."
frames="${1:-600}"
shift || true
roms=../shared/testroms
images=("$@")
[ ${#images[@]} -eq 0 ] && images=("$roms/gb/blargg/cpu_instrs/cpu_instrs.gb" "$roms/nes/other/nestest.nes"
                                   "$roms/pce/Turboxray/disp_off_test.pce" "$roms/nsf/other/dnsf2_enginetest3.nsf")
command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install valgrind)"; exit 1; }
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DJYN_DESKTOP=OFF -DJYN_TESTS=OFF >/dev/null
cmake --build build-bench --target jyn-headless >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
for image in "${images[@]}"; do
  [ -f "$image" ] || { echo "image=$(basename "$image") absent"; status=1; continue; }
  rm -rf "$out/start" "$out/cg.out"; mkdir -p "$out/start"
  valgrind --tool=callgrind --callgrind-out-file="$out/cg.out" --toggle-collect='RunOneFrame()' \
    ./build-bench/jyn-headless --start-dir "$out/start" --frames "$frames" "$image" >/dev/null 2>"$out/log"
  total=$(sed -n 's/^summary: //p' "$out/cg.out")
  [ -n "$total" ] || { echo "callgrind gave no count for $image; see its log:"; cat "$out/log"; status=1; continue; }
  echo "image=$(basename "$image") frames=$frames instructions=$total per_frame=$((total / frames))"
done
exit $status
