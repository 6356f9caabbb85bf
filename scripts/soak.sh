#!/usr/bin/env bash
# Soak run: every Game Boy, NES (cartridge and disk), NSF and PC Engine test program of
# ../shared/testroms and the project's demos, each for FRAMES frames with random input, in the
# sanitizer build with leak checks. A sanitizer report, a leak or a crash is a fault and fails
# the run; an image the program refuses (exit 1 with its reason, e.g. a board it does not have)
# is counted apart. Disk images run from a copy (their write-back never reaches the originals)
# with a stand-in BIOS written here; battery and backup files go to a private start directory.
# Usage: scripts/soak.sh [FRAMES]   (env: MODES="cgb gb sgb" for the Game Boy;
#        SYSTEMS="gb nes fds nsf pce"; BUILD=build-sanitize, any build with the sanitizers;
#        STEP=N takes every Nth image of each system, for a long run on a sample)
set -uo pipefail
cd "$(dirname "$0")/.."
frames="${1:-20000}"
modes="${MODES:-cgb}"
systems="${SYSTEMS:-gb nes fds nsf pce}"
build="${BUILD:-build-sanitize}"
step="${STEP:-1}"
roms=../shared/testroms
if [ "$build" = build-sanitize ]; then
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJYN_SANITIZE=ON -DJYN_DESKTOP=OFF >/dev/null
  cmake --build build-sanitize --target jyn-headless demos >/dev/null 2>&1 || cmake --build build-sanitize --target jyn-headless >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The stand-in BIOS: at E000 it turns the drive on and reads the side byte by byte for ever;
# every vector points there. 8 KB like the real one.
bios() {
  printf '\x78\xa9\x83\x8d\x23\x40\xa9\x07\x8d\x25\x40\xa9\x45\x8d\x25\x40'
  printf '\xad\x30\x40\xad\x31\x40\x9d\x00\x03\xe8\xad\x32\x40\x4c\x10\xe0'
  head -c $((0x2000 - 32 - 6)) /dev/zero | tr '\0' '\352'
  printf '\x00\xe0\x00\xe0\x00\xe0'
}

# image -> system word (gb nes fds nsf pce)
images=()
declare -A seen
add() { seen[$1]=$(( ${seen[$1]:-0} + 1 )); [ $(( (${seen[$1]} - 1) % step )) -eq 0 ] && images+=("$1:$2"); return 0; }
for s in $systems; do
  case "$s" in
    gb) while read -r f; do add gb "$f"; done < <({ find "$roms/gb" \( -name '*.gb' -o -name '*.gbc' \) 2>/dev/null
          ls "$build"/demos/*.gb 2>/dev/null; } | sort) ;;
    nes) while read -r f; do add nes "$f"; done < <(find "$roms/nes" -iname '*.nes' 2>/dev/null | sort) ;;
    fds) while read -r f; do add fds "$f"; done < <(find "$roms/fds" -iname '*.fds' 2>/dev/null | sort) ;;
    nsf) while read -r f; do add nsf "$f"; done < <(find "$roms/nsf" -iname '*.nsf' 2>/dev/null | sort) ;;
    pce) while read -r f; do add pce "$f"; done < <(find "$roms/pce" -iname '*.pce' 2>/dev/null | sort) ;;
  esac
done

faults=0 runs=0 refused=0
declare -A perRuns perSeconds
start=$(date +%s)
for entry in "${images[@]}"; do
  system="${entry%%:*}" img="${entry#*:}"
  for mode in $([ "$system" = gb ] && echo "$modes" || echo -); do
    # Random buttons for player 1, changing every 1-30 frames.
    seed=$(cksum <<<"$img$mode" | cut -d' ' -f1)
    awk -v n="$frames" -v seed="$seed" 'BEGIN { srand(seed); split("up down left right a b autoa autob start select none", w, " ");
      for (f = 0; f < n; f += 1 + int(rand() * 30)) { line = f " 1"; k = 1 + int(rand() * 3);
        for (i = 0; i < k; i++) line = line " " w[1 + int(rand() * 11)]; print line } }' > "$work/input"
    rm -rf "$work/start"; mkdir -p "$work/start"
    run="$img" extra=()
    [ "$system" = gb ] && extra=(--mode "$mode")
    if [ "$system" = fds ]; then
      bios > "$work/start/disksys.rom"
      run="$work/start/$(basename "$img")"; cp "$img" "$run"
    fi
    t0=$(date +%s)
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "./$build/jyn-headless" --frames "$frames" \
      "${extra[@]}" --start-dir "$work/start" --input "$work/input" "$run" >"$work/out" 2>"$work/err"
    rc=$?
    if grep -qE 'Sanitizer|runtime error' "$work/err" || [ "$rc" -gt 1 ]; then
      echo "FAULT: $img ($system $mode, exit $rc)"; sed 's/^/   /' "$work/err" | head -n 20
      faults=$((faults + 1))
    elif [ "$rc" -eq 1 ]; then
      echo "refused: $img: $(grep -m1 '^jyn:' "$work/err")"
      refused=$((refused + 1))
    fi
    runs=$((runs + 1))
    perRuns[$system]=$(( ${perRuns[$system]:-0} + 1 ))
    perSeconds[$system]=$(( ${perSeconds[$system]:-0} + $(date +%s) - t0 ))
  done
done
for s in "${!perRuns[@]}"; do echo "soak $s: ${perRuns[$s]} runs, ${perSeconds[$s]} s"; done
echo "soak: $runs runs of $frames frames, $faults faults, $refused refused, $(( $(date +%s) - start )) s"
[ "$faults" -eq 0 ]
