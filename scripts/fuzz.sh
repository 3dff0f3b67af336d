#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (coverage,
# AddressSanitizer, UndefinedBehaviorSanitizer) into ./build-fuzz and runs
# each for a bounded time, from the committed seed corpus with the format's
# dictionary. Exits non-zero when any target finds a crash, a hang, a leak,
# an out-of-memory or a sanitizer report; the input is then saved in
# build-fuzz/findings/<target>/.
#
#   scripts/fuzz.sh              every target, 45 s each
#   scripts/fuzz.sh 600          every target, 10 minutes each
#   scripts/fuzz.sh 600 repertoire content
#
# DRAVIK_FUZZ_JOBS targets run side by side (default: one per core; each
# fuzzer is one process on one core). Each run works on a copy of the seeds
# in build-fuzz/corpus/, which keeps what it found for the next run; the
# committed seeds stay as they are.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${DRAVIK_FUZZ_BUILD:-$root/build-fuzz}"
cores="$(nproc 2>/dev/null || echo 2)"
seconds="${1:-45}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(skel anim actor repertoire font content retarget gltf_compressed xml bvh gltf image collada character_bytes assimp_morphs import)
fi
parallel="${DRAVIK_FUZZ_JOBS:-$cores}"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DDRAVIK_FUZZ=ON -DDRAVIK_BUILD_TESTS=OFF -DDRAVIK_BUILD_BENCH=OFF
cmake --build "$build" -j "${DRAVIK_JOBS:-$cores}" --target fuzz_targets

dictionary() {
  case "$1" in
    skel) echo skel ;;
    anim | font) echo anim ;;
    content) echo content ;;
    retarget) echo retarget ;;
    gltf_compressed | bvh | gltf | image | collada | character_bytes | assimp_morphs | import) echo "$1" ;;
    *) echo xml ;;
  esac
}

# One target: its own corpus copy, findings folder and log.
run_target() {
  local name=$1
  local corpus="$build/corpus/$name" findings="$build/findings/$name" log="$build/logs/$name.log"
  mkdir -p "$corpus" "$findings" "$build/logs"
  cp -n "$root/tests/fuzz/corpus/$name/"* "$corpus/" 2>/dev/null || true
  # No leak is forgiven here: the registries are rebuilt for every input.
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  "$build/tests/fuzz/fuzz_$name" "$corpus" \
    -dict="$root/tests/fuzz/dict/$(dictionary "$name").dict" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1
}

echo "fuzz: ${targets[*]} for $seconds s each, $parallel at a time"
failed=()
pids=()
names=()
wait_one() {
  local i=$1
  if wait "${pids[$i]}"; then
    echo "fuzz: ${names[$i]}: $(grep -E '^Done [0-9]+ runs' "$build/logs/${names[$i]}.log" | tail -n1)," \
      "$(grep -E '^#[0-9]+' "$build/logs/${names[$i]}.log" | tail -n1 | grep -oE 'cov: [0-9]+ ft: [0-9]+')"
  else
    echo "fuzz: ${names[$i]} FAILED; see $build/logs/${names[$i]}.log and $build/findings/${names[$i]}/" >&2
    tail -n 40 "$build/logs/${names[$i]}.log" >&2
    failed+=("${names[$i]}")
  fi
}
next=0
for name in "${targets[@]}"; do
  if [ ${#pids[@]} -ge $((next + parallel)) ]; then
    wait_one "$next"
    next=$((next + 1))
  fi
  run_target "$name" &
  pids+=($!)
  names+=("$name")
done
while [ "$next" -lt ${#pids[@]} ]; do
  wait_one "$next"
  next=$((next + 1))
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: nothing found"
