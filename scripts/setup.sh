#!/usr/bin/env bash
# Installs every Debian package Dravik needs to build, run and test.
# Idempotent: packages already present are left alone. Runs apt-get as root,
# or through sudo for a non-root user.
set -euo pipefail

PACKAGES=(
  g++ cmake make pkg-config
  libsdl1.2-dev libsdl-image1.2-dev libtinyxml-dev libpng-dev
  libsdl2-2.0-0
  libgl-dev libglu1-mesa-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  libgtest-dev libgmock-dev libbenchmark-dev
  libfreetype-dev fonts-dejavu-core
  libtinygltf-dev libassimp-dev libstb-dev libtbb-dev libdraco-dev libmeshoptimizer-dev nlohmann-json3-dev
  xvfb xauth xdotool x11-apps imagemagick libx11-dev
  clang libclang-rt-14-dev python3 time
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
