#!/usr/bin/env bash
# Installs what building, running and testing jyn needs on Debian 12.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
packages=(build-essential cmake ninja-build pkg-config libgtest-dev googletest
          qt6-base-dev libsdl2-dev libpng-dev sdcc cc65 clang libfuzzer-14-dev
          desktop-file-utils xvfb)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
