#!/usr/bin/env bash
# Installs the packages Dravik needs, configures and builds it into ./build
# (next to this script's folder, whatever the current directory) and runs
# every test with CTest. Exits non-zero when anything fails. Builds and
# tests with $CMAKE_BUILD_PARALLEL_LEVEL jobs when set, otherwise one per
# core.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure --no-tests=error -j "$jobs"
