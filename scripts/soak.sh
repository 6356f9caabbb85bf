#!/usr/bin/env bash
# Soak run: every Game Boy test program of ../shared/testroms and the project's demos, each
# for FRAMES frames with random input, in the sanitizer build. Any sanitizer report or crash
# fails the run. Usage: scripts/soak.sh [FRAMES]   (env: MODES="cgb gb sgb")
set -uo pipefail
cd "$(dirname "$0")/.."
frames="${1:-20000}"
modes="${MODES:-cgb}"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJYN_SANITIZE=ON -DJYN_DESKTOP=OFF >/dev/null
cmake --build build-sanitize --target jyn-headless demos >/dev/null 2>&1 || cmake --build build-sanitize --target jyn-headless >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t images < <( { find ../shared/testroms/gb \( -name '*.gb' -o -name '*.gbc' \) 2>/dev/null; ls build-sanitize/demos/*.gb 2>/dev/null; } | sort)
faults=0 runs=0
start=$(date +%s)
for img in "${images[@]}"; do
  for mode in $modes; do
    # Random buttons for player 1, changing every 1-30 frames.
    seed=$(cksum <<<"$img$mode" | cut -d' ' -f1)
    awk -v n="$frames" -v seed="$seed" 'BEGIN { srand(seed); split("up down left right a b autoa autob start select none", w, " ");
      for (f = 0; f < n; f += 1 + int(rand() * 30)) { line = f " 1"; k = 1 + int(rand() * 3);
        for (i = 0; i < k; i++) line = line " " w[1 + int(rand() * 11)]; print line } }' > "$work/input"
    rm -rf "$work/start"; mkdir -p "$work/start"
    if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1 ./build-sanitize/jyn-headless --frames "$frames" \
         --mode "$mode" --start-dir "$work/start" --input "$work/input" "$img" >"$work/out" 2>"$work/err" \
       || grep -qE 'Sanitizer|runtime error' "$work/err"; then
      echo "FAULT: $img ($mode)"; sed 's/^/   /' "$work/err" | head -n 20
      faults=$((faults + 1))
    fi
    runs=$((runs + 1))
  done
done
echo "soak: $runs runs of $frames frames, $faults faults, $(( $(date +%s) - start )) s"
[ "$faults" -eq 0 ]
