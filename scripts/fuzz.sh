#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and the sanitizers, and runs each for a fixed time
# on its corpus. Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
if ! command -v clang++ >/dev/null || [ ! -e /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a ]; then
  SUDO=""; [ "$(id -u)" != 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends clang libfuzzer-14-dev
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJYN_FUZZ=ON -DJYN_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in build-fuzz/fuzz_*; do targets+=("$(basename "$t")"); done
fi
status=0
for t in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$t"
  mkdir -p "$corpus" "build-fuzz/findings/$t"
  seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds+=("fuzz/corpus/$t")
  [ -d "fuzz/regressions/$t" ] && seeds+=("fuzz/regressions/$t")
  echo "== $t: ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=0 "./build-fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 \
       -artifact_prefix="build-fuzz/findings/$t/" -print_final_stats=1 "$corpus" "${seeds[@]}" 2>build-fuzz/$t.log; then
    echo "   FINDING: see build-fuzz/findings/$t/ and build-fuzz/$t.log"
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' build-fuzz/$t.log | sed 's/^/   /'
done
exit $status
