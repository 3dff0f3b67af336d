#!/usr/bin/env bash
# Runs the end-to-end suite of a finished build once more with Debian's
# sdl12-compat (SDL 1.2's API on SDL 2, what current distributions ship as
# their SDL 1.2) in place of classic SDL 1.2. The package is extracted into
# BUILD/sdl12-compat and put first on the library path for this run only:
# the build and its installed packages stay as they are.
#
#   scripts/e2e_sdl12_compat.sh [BUILD]     (default: build at the top of the repository)
#
# Bounded: the whole run ends after $DRAVIK_SDL12_COMPAT_SECONDS (default
# 900) seconds, each test after 120. Exits non-zero when anything fails,
# when the package cannot be had, or when the viewer would not load it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
limit="${DRAVIK_SDL12_COMPAT_SECONDS:-900}"
compat="$build/sdl12-compat"

if [ ! -x "$build/dravik" ]; then
  echo "sdl12-compat: no viewer in $build; build first (scripts/test.sh)" >&2
  exit 1
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# sdl12-compat loads SDL 2 at run time; scripts/setup.sh installs it.
bash "$root/scripts/setup.sh"

library() { find "$compat" -name 'libSDL-1.2.so.0' -path '*sdl12-compat*' 2>/dev/null | head -n 1; }
if [ -z "$(library)" ]; then
  download="$(mktemp -d)"
  trap 'rm -rf "$download"' EXIT
  # apt-get download needs the package lists; a fresh machine may have none.
  if ! (cd "$download" && apt-get download -qq libsdl1.2-compat 2>/dev/null); then
    $SUDO apt-get update -qq
    (cd "$download" && apt-get download -qq libsdl1.2-compat)
  fi
  rm -rf "$compat"
  dpkg -x "$download"/libsdl1.2-compat_*.deb "$compat"
fi
lib="$(library)"
if [ -z "$lib" ]; then
  echo "sdl12-compat: the package holds no libSDL-1.2.so.0" >&2
  exit 1
fi
libdir="$(dirname "$lib")"
export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

# The viewer must really load it, or the run below proves nothing.
if ! ldd "$build/dravik" | grep -q "libSDL-1.2.so.0 => $libdir/"; then
  echo "sdl12-compat: the viewer does not load $lib:" >&2
  ldd "$build/dravik" | grep -i sdl >&2
  exit 1
fi
echo "sdl12-compat: the end-to-end suite with $(readlink -f "$lib")"

cd "$build"
timeout --kill-after=10 "$limit" ctest -L e2e --output-on-failure --no-tests=error --timeout 120
