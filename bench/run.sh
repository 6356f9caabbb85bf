#!/usr/bin/env bash
# Speed and memory of jyn-headless on a fixed list of images of all four machines: frames per
# second (median of RUNS runs of --frames FRAMES --stats) with drawing on and off, and peak
# memory; beside each, in the same run, its peer core timed by ../shared/tools/peerbench
# (Game Boy: gambatte, NES: nestopia, PC Engine: beetle-pce-fast through the libretro frontend
# peerbench; NSF: libgme through gmebench), built here from that folder. Peers whose core,
# library or folder is absent are skipped. The peers draw every frame and make all sound, so the
# ratio compares them with the "drawing" column. For NSF the speed is audio seconds per wall
# second on both sides (our frames per second / 60.0988, the console's frame rate).
# Usage: bench/run.sh   (env: RUNS=5 FRAMES=3600 PEERS=1)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS="${RUNS:-5}"
FRAMES="${FRAMES:-3600}"
ROMS="../shared/testroms"
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DJYN_DESKTOP=OFF -DJYN_TESTS=OFF >/dev/null
cmake --build build-bench --target jyn-headless demos >/dev/null

# system word, image, peer (gambatte nestopia beetle-pce-fast libgme:TRACK or -)
rows=()
for d in build-bench/demos/jyndemo.gb build-bench/demos/sgbdemo.gb; do [ -f "$d" ] && rows+=("gb $d gambatte"); done
for r in "gb gb/blargg/cpu_instrs/cpu_instrs.gb gambatte" "gb gb/blargg/instr_timing/instr_timing.gb gambatte" \
         "gb gb/blargg/dmg_sound/dmg_sound.gb gambatte" "gb gb/blargg/cgb_sound/cgb_sound.gb gambatte" \
         "nes nes/other/nestest.nes nestopia" "nes nes/other/BladeBuster.nes nestopia" \
         "pce pce/Turboxray/disp_off_test.pce beetle-pce-fast" "nsf nsf/other/dnsf2_enginetest3.nsf libgme:4"; do
  read -r sys img peer <<<"$r"
  [ -f "$ROMS/$img" ] && rows+=("$sys $ROMS/$img $peer")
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

# The peer tools, built from the shared folder; each core is found through its package.
PEER="../shared/tools/peerbench"
declare -A cores
peerbench="" gmebench=""
if [ "${PEERS:-1}" = 1 ] && [ -d "$PEER" ]; then
  mkdir -p build-bench/peer
  for pkg in gambatte nestopia beetle-pce-fast; do
    core=$(dpkg -L "libretro-$pkg" 2>/dev/null | grep '_libretro.so$' | head -n 1 || true)
    [ -n "$core" ] && cores[$pkg]="$core"
  done
  if [ ${#cores[@]} -gt 0 ] && [ -f "$PEER/peerbench.c" ]; then
    if [ ! -x build-bench/peer/peerbench ] || [ "$PEER/peerbench.c" -nt build-bench/peer/peerbench ]; then
      cc -O2 -std=c11 -o build-bench/peer/peerbench "$PEER/peerbench.c" -ldl 2>build-bench/peer/build.log ||
        echo "(peerbench did not build: is retroarch-dev installed? see build-bench/peer/build.log)"
    fi
    [ -x build-bench/peer/peerbench ] && peerbench=build-bench/peer/peerbench
  fi
  if [ -f "$PEER/gmebench.c" ]; then
    if [ ! -x build-bench/peer/gmebench ] || [ "$PEER/gmebench.c" -nt build-bench/peer/gmebench ]; then
      cc -O2 -std=c11 -o build-bench/peer/gmebench "$PEER/gmebench.c" -lgme -lm 2>build-bench/peer/gme.log ||
        echo "(gmebench did not build: is libgme-dev installed? see build-bench/peer/gme.log)"
    fi
    [ -x build-bench/peer/gmebench ] && gmebench=build-bench/peer/gmebench
  fi
fi

peerMeasure() { # peer, image -> "speed_median rss_max_kb", or "- -" when the peer is absent
  local peer="$1" img="$2" speed=() rss=() line
  for _ in $(seq "$RUNS"); do
    case "$peer" in
      libgme:*) [ -n "$gmebench" ] || break
        line=$("$gmebench" -t "${peer#libgme:}" "$img" "$((FRAMES / 60))" 2>/dev/null || true)
        speed+=("$(sed -n 's/.*audio_s_per_wall_s=\([0-9.]*\).*/\1/p' <<<"$line")") ;;
      *) [ -n "$peerbench" ] && [ -n "${cores[$peer]:-}" ] || break
        line=$("$peerbench" "${cores[$peer]}" "$img" "$FRAMES" 2>/dev/null || true)
        speed+=("$(sed -n 's/.* fps=\([0-9.]*\).*/\1/p' <<<"$line")") ;;
    esac
    rss+=("$(sed -n 's/.*maxrss_kb=\([0-9]*\).*/\1/p' <<<"$line")")
  done
  [ ${#speed[@]} -gt 0 ] || { echo "- -"; return; }
  printf '%s %s\n' "$(printf '%s\n' "${speed[@]}" | grep . | median)" "$(printf '%s\n' "${rss[@]}" | grep . | sort -n | tail -n 1)"
}

mib() { [ "$1" = - ] && echo - || awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo "jyn-headless $FRAMES frames, median of $RUNS runs; $(nproc) cores, $(uname -m)"
echo "(NSF rows: x real time, i.e. audio seconds per wall second, on both sides)"
echo
echo "| machine | image | fps (drawing) | fps (--no-draw) | peak RSS (MiB) | peer | peer fps | peer RSS (MiB) | ratio (drawing / peer) |"
echo "|---|---|---|---|---|---|---|---|---|"
for r in "${rows[@]}"; do
  read -r sys img peer <<<"$r"
  read -r fd rd < <(measure "$img")
  read -r fn rn < <(measure "$img" --no-draw)
  [ "$rn" -gt "$rd" ] && rd=$rn
  if [ "$sys" = nsf ]; then
    fd=$(awk -v f="$fd" 'BEGIN { printf "%.1f", f / 60.0988 }')
    fn=$(awk -v f="$fn" 'BEGIN { printf "%.1f", f / 60.0988 }')
  fi
  read -r pf pr < <(peerMeasure "$peer" "$img")
  ratio=$([ "$pf" = - ] && echo - || awk -v a="$fd" -v b="$pf" 'BEGIN { printf "%.2fx", a / b }')
  echo "| $sys | $(basename "$img") | $fd | $fn | $(mib "$rd") | ${peer%%:*} | $pf | $(mib "$pr") | $ratio |"
done
