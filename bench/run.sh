#!/usr/bin/env bash
# Speed and memory of jyn-headless on a fixed list of images: frames per second (median of
# RUNS runs of --frames FRAMES) and peak memory, with drawing on and off. When the peer
# cores of ../shared/tools/peerbench are installed, their figures on the same images follow.
# Usage: bench/run.sh   (env: RUNS=5 FRAMES=3600 PEERS=1)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS="${RUNS:-5}"
FRAMES="${FRAMES:-3600}"
ROMS="../shared/testroms"
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DJYN_DESKTOP=OFF -DJYN_TESTS=OFF >/dev/null
cmake --build build-bench >/dev/null

images=()
for d in build-bench/demos/jyndemo.gb build-bench/demos/sgbdemo.gb; do [ -f "$d" ] && images+=("$d"); done
for r in gb/blargg/cpu_instrs/cpu_instrs.gb gb/blargg/instr_timing/instr_timing.gb \
         gb/blargg/dmg_sound/dmg_sound.gb gb/blargg/cgb_sound/cgb_sound.gb gb/blargg/oam_bug/oam_bug.gb; do
  [ -f "$ROMS/$r" ] && images+=("$ROMS/$r")
done

median() { sort -n | awk '{a[NR]=$1} END {if (NR==0) print 0; else if (NR%2) print a[(NR+1)/2]; else printf "%.1f\n", (a[NR/2]+a[NR/2+1])/2}'; }

measure() { # image, extra options -> "fps_median rss_max"
  local fps=() rss=()
  for _ in $(seq "$RUNS"); do
    line=$(./build-bench/jyn-headless --frames "$FRAMES" --stats "$@" | tail -n 1)
    fps+=("$(sed -n 's/.*fps=\([0-9.]*\).*/\1/p' <<<"$line")")
    rss+=("$(sed -n 's/.*peak_rss_kb=\([0-9]*\).*/\1/p' <<<"$line")")
  done
  printf '%s %s\n' "$(printf '%s\n' "${fps[@]}" | median)" "$(printf '%s\n' "${rss[@]}" | sort -n | tail -n 1)"
}

echo "jyn-headless, $FRAMES frames, median of $RUNS runs"
echo
echo "| image | fps (drawing) | fps (--no-draw) | peak RSS kB |"
echo "|---|---|---|---|"
for img in "${images[@]}"; do
  read -r fd rd < <(measure "$img")
  read -r fn _ < <(measure "$img" --no-draw)
  echo "| $(basename "$img") | $fd | $fn | $rd |"
done

PEER="../shared/tools/peerbench"
if [ "${PEERS:-1}" = 1 ] && [ -d "$PEER" ]; then
  core=$(dpkg -L libretro-gambatte 2>/dev/null | grep '_libretro.so$' | head -n 1 || true)
  if [ -n "$core" ]; then
    mkdir -p build-bench/peer
    [ -x build-bench/peer/peerbench ] || cc -O2 -o build-bench/peer/peerbench "$PEER/peerbench.c" -ldl
    echo
    echo "Peer core on the same machine ($(basename "$core"), $FRAMES frames, median of $RUNS runs)"
    echo
    echo "| image | fps |"
    echo "|---|---|"
    for img in "${images[@]}"; do
      fps=()
      for _ in $(seq "$RUNS"); do
        fps+=("$(build-bench/peer/peerbench "$core" "$img" "$FRAMES" 2>/dev/null | sed -n 's/.* fps=\([0-9.]*\).*/\1/p')")
      done
      echo "| $(basename "$img") | $(printf '%s\n' "${fps[@]}" | median) |"
    done
  fi
fi
