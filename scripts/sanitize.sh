#!/usr/bin/env bash
# Builds everything a second time with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into ./build-sanitize and runs the whole CTest
# suite there, end-to-end tests included. Any report ends the program that
# made it with a failure (-fno-sanitize-recover=all), so a finding fails the
# test that ran into it. Exits non-zero when anything fails.
#
# The leak suppressions (tests/sanitize/lsan.supp) name third-party
# libraries only, never a frame of Dravik's own code.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${DRAVIK_SANITIZE_BUILD:-$root/build-sanitize}"
jobs="${DRAVIK_JOBS:-$(nproc 2>/dev/null || echo 2)}"

bash "$root/scripts/setup.sh"
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# Libraries loaded at run time stay loaded to the end (see the file), so
# that the leak check at exit sees all of memory.
mkdir -p "$build"
keep_loaded="$build/keep_libraries_loaded.o"
clang -c -O1 -fPIC "$root/tests/sanitize/keep_libraries_loaded.c" -o "$keep_loaded"
cmake -S "$root" -B "$build" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined $keep_loaded" \
  -DDRAVIK_BUILD_BENCH=OFF
cmake --build "$build" -j "$jobs"

# A report ends the program with abort(), so a child process that hits one
# dies by a signal, as it would without the sanitizers, instead of exiting 1.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitize/lsan.supp:print_suppressions=0"
cd "$build"
if ctest --output-on-failure --no-tests=error -j "$jobs"; then exit 0; fi

# LeakSanitizer's own stop-the-world tracer now and then dies by a signal at
# exit ("Tracer caught signal 11") after the test body has passed. That is a
# known fault of the checker (google/sanitizers#1353), not a leak report and
# not a test failure. When every failed test ended that way, and only then,
# those tests run once more and their second run decides.
failed="Testing/Temporary/LastTestsFailed.log"
log="Testing/Temporary/LastTest.log"
[[ -s "$failed" ]] || exit 1
while IFS= read -r line; do
  name="${line#*:}"
  output="$(awk -v head="Test: $name" -v tail="\"$name\" end time:" '
      index($0, head) && substr($0, length($0) - length(head) + 1) == head { on = 1 }
      on && index($0, tail) == 1 { exit }
      on { print }' "$log")"
  if ! grep -q "^Tracer caught signal" <<< "$output" ||
     ! grep -q "LeakSanitizer has encountered a fatal error" <<< "$output"; then
    echo "sanitize.sh: $name failed for a reason of its own" >&2
    exit 1
  fi
  echo "sanitize.sh: $name failed only by the leak checker's tracer crash; running it again" >&2
done < "$failed"
ctest --output-on-failure --no-tests=error --rerun-failed
