#!/usr/bin/env bash
# Speed and memory of jyn-headless on a fixed list of images: frames per second (median of
# RUNS runs of --frames FRAMES --stats) and peak memory, with drawing on and off. When the peer
# cores of ../shared/tools/peerbench are installed (Debian: libretro-gambatte, libretro-mgba,
# retroarch-dev for the header), their figures on the same images stand beside ours. The peers
# draw every frame and make all sound, so compare them with the "drawing" column.
# Usage: bench/run.sh   (env: RUNS=5 FRAMES=3600 PEERS=1)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS="${RUNS:-5}"
FRAMES="${FRAMES:-3600}"
ROMS="../shared/testroms"
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DJYN_DESKTOP=OFF -DJYN_TESTS=OFF >/dev/null
cmake --build build-bench --target jyn-headless demos >/dev/null

images=()
for d in build-bench/demos/jyndemo.gb build-bench/demos/sgbdemo.gb; do [ -f "$d" ] && images+=("$d"); done
for r in gb/blargg/cpu_instrs/cpu_instrs.gb gb/blargg/instr_timing/instr_timing.gb \
         gb/blargg/dmg_sound/dmg_sound.gb gb/blargg/cgb_sound/cgb_sound.gb gb/blargg/oam_bug/oam_bug.gb; do
  [ -f "$ROMS/$r" ] && images+=("$ROMS/$r")
done

# A private start directory: no jyn.ini of the user's, and battery files go nowhere near the tree.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{a[NR]=$1} END {if (NR==0) print "-"; else if (NR%2) print a[(NR+1)/2]; else printf "%.1f\n", (a[NR/2]+a[NR/2+1])/2}'; }

measure() { # image, extra options -> "fps_median rss_max_kb"
  local fps=() rss=() line
  for _ in $(seq "$RUNS"); do
    rm -rf "$work/start"; mkdir -p "$work/start"
    line=$(./build-bench/jyn-headless --start-dir "$work/start" --frames "$FRAMES" --stats "$@" | tail -n 1)
    fps+=("$(sed -n 's/.*fps=\([0-9.]*\).*/\1/p' <<<"$line")")
    rss+=("$(sed -n 's/.*peak_rss_kb=\([0-9]*\).*/\1/p' <<<"$line")")
  done
  printf '%s %s\n' "$(printf '%s\n' "${fps[@]}" | median)" "$(printf '%s\n' "${rss[@]}" | sort -n | tail -n 1)"
}

# The peer cores that are installed, and the peerbench frontend built for them.
peers=() peerNames=()
PEER="../shared/tools/peerbench"
if [ "${PEERS:-1}" = 1 ] && [ -f "$PEER/peerbench.c" ]; then
  for pkg in libretro-gambatte libretro-mgba; do
    core=$(dpkg -L "$pkg" 2>/dev/null | grep '_libretro.so$' | head -n 1 || true)
    [ -n "$core" ] && peers+=("$core") && peerNames+=("${pkg#libretro-}")
  done
  if [ ${#peers[@]} -gt 0 ]; then
    mkdir -p build-bench/peer
    if [ ! -x build-bench/peer/peerbench ] || [ "$PEER/peerbench.c" -nt build-bench/peer/peerbench ]; then
      cc -O2 -std=c11 -o build-bench/peer/peerbench "$PEER/peerbench.c" -ldl 2>build-bench/peer/build.log || {
        echo "(peer cores found, but peerbench did not build: is retroarch-dev installed? see build-bench/peer/build.log)"
        peers=() peerNames=()
      }
    fi
  fi
fi

peerFps() { # core, image -> median fps
  local fps=()
  for _ in $(seq "$RUNS"); do
    fps+=("$(build-bench/peer/peerbench "$1" "$2" "$FRAMES" 2>/dev/null | sed -n 's/.* fps=\([0-9.]*\).*/\1/p')")
  done
  printf '%s\n' "${fps[@]}" | grep . | median
}

echo "jyn-headless $FRAMES frames, median of $RUNS runs; $(nproc) cores, $(uname -m)"
echo
header="| image | fps (drawing) | fps (--no-draw) | peak RSS (MiB) |"
rule="|---|---|---|---|"
for n in "${peerNames[@]}"; do header+=" $n fps |"; rule+="---|"; done
echo "$header"
echo "$rule"
for img in "${images[@]}"; do
  read -r fd rd < <(measure "$img")
  read -r fn rn < <(measure "$img" --no-draw)
  [ "$rn" -gt "$rd" ] && rd=$rn
  row="| $(basename "$img") | $fd | $fn | $(awk -v k="$rd" 'BEGIN { printf "%.1f", k / 1024 }') |"
  for core in "${peers[@]}"; do row+=" $(peerFps "$core" "$img") |"; done
  echo "$row"
done
