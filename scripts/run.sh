#!/usr/bin/env bash
# Installs what is needed, builds jyn and runs it: on the image given, or on the project's
# own demo when none is given.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
image="${1:-}"
if [ -z "$image" ] && [ -f build/demos/jyndemo.gb ]; then image=build/demos/jyndemo.gb; fi
exec ./build/jyn ${image:+"$image"}
