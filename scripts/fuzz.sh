#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and the address and undefined-behaviour sanitizers
# (in build-fuzz), and runs each for a fixed time on its seeds (fuzz/corpus/<target>/) and kept
# findings (fuzz/regressions/<target>/). New inputs go to BUILD/corpus/<target>/, a finding to
# BUILD/findings/<target>/. Exits 1 if any target found something.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# env: FUZZ_BUILD=DIR builds and runs in DIR (default build-fuzz; the test script shares its
#      instrumented test build this way); FUZZ_RUNS=N runs each target N inputs from a fixed
#      seed instead of for a time, so a run gives the same result every time (CI).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
# libFuzzer takes 0 as "no limit".
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: SECONDS_PER_TARGET must be a positive whole number" >&2; exit 2; }
missing=()
for p in clang libfuzzer-14-dev cmake ninja-build; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" != 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
all=()
for src in fuzz/fuzz_*.cpp; do all+=("$(basename "$src" .cpp)"); done
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
build="${FUZZ_BUILD:-build-fuzz}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJYN_FUZZ=ON \
    -DJYN_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
if [ -n "${FUZZ_RUNS:-}" ]; then
  limit=(-runs="$FUZZ_RUNS" -seed=1)
  what="$FUZZ_RUNS runs"
else
  limit=(-max_total_time="$seconds")
  what="${seconds} s"
fi
status=0 passed=0 failed=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus" "$build/findings/$t"
  seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds+=("fuzz/corpus/$t")
  [ -d "fuzz/regressions/$t" ] && seeds+=("fuzz/regressions/$t")
  echo "== $t: $what"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "./$build/$t" \
       "${limit[@]}" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$build/findings/$t/" "$corpus" "${seeds[@]}" >"$build/$t.log" 2>&1; then
    echo "   FINDING: see $build/findings/$t/ and $build/$t.log"
    grep -m 3 -E 'ERROR|invariant broken|runtime error|SUMMARY' "$build/$t.log" | sed 's/^/   /' || true
    status=1 failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$build/$t.log" | sed 's/^/   /' || true
  grep -E '^#[0-9]+.*(DONE|INITED)' "$build/$t.log" | tail -n 1 | sed 's/^/   /' || true
done
echo "fuzz: $passed passed, $failed failed"
exit $status
