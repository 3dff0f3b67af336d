#!/usr/bin/env bash
# How long the importer given takes on every file under a test-data folder
# (and any further files named): the wall time of the whole process
# (`dravik-import FILE -o OUT`, under /usr/bin/time) in milliseconds, RUNS
# runs each (5 unless told), as the lowest, the median and the highest, with
# the peak memory of the median run. With --against, a second importer (an
# earlier build) runs too, its runs interleaved with the first's, and its
# median stands first. Each file is imported into a fresh folder under a
# temporary one.
#
#   scripts/import_times.sh IMPORTER [--against EARLIER] [--runs N] [DATA] [FILE ...]
#
# DATA defaults to ../shared/testdata beside the repository (or one folder
# up). Pin it to a core for figures worth comparing:
#   taskset -c 3 scripts/import_times.sh build-rel/tools/import/dravik-import
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
importer="$(realpath "$1")"; shift
against=""
runs=5
while [[ "${1:-}" == --* ]]; do
  case "$1" in
    --against) against="$(realpath "$2")"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
data="${1:-$root/../shared/testdata}"
[[ -d "$data" ]] || data="$root/../../shared/testdata"
data="$(realpath "$data")"
[[ $# -gt 0 ]] && shift
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

files=()
while IFS= read -r f; do files+=("$f"); done < <(find "$data" -type f \( -name '*.gltf' -o -name '*.glb' \
    -o -name '*.bvh' -o -name '*.fbx' -o -name '*.dae' \) | LC_ALL=C sort)
files+=("$@")

# One run: "milliseconds peak-KB".
run() {
  rm -rf "$work/out"
  local start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$work/time" "$1" "$2" -o "$work/out" > /dev/null 2>&1
  local end=$EPOCHREALTIME
  echo "$(( (${end/./} - ${start/./}) / 1000 )) $(tail -1 "$work/time")"
}
median() { LC_ALL=C sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }

if [[ -n "$against" ]]; then
  printf '%-70s %8s %8s %8s %8s %8s\n' file "earlier" "low ms" "median" "high" "peak KB"
else
  printf '%-70s %8s %8s %8s %8s\n' file "low ms" "median" "high" "peak KB"
fi
for f in "${files[@]}"; do
  rows=(); earlier=()
  for ((r = 0; r < runs; ++r)); do
    [[ -n "$against" ]] && earlier+=("$(run "$against" "$f")")
    rows+=("$(run "$importer" "$f")")
  done
  sorted="$(printf '%s\n' "${rows[@]}" | LC_ALL=C sort -n)"
  low="$(head -1 <<< "$sorted" | cut -d' ' -f1)"
  high="$(tail -1 <<< "$sorted" | cut -d' ' -f1)"
  mid="$(median <<< "$sorted")"
  if [[ -n "$against" ]]; then
    before="$(printf '%s\n' "${earlier[@]}" | median)"
    printf '%-70s %8s %8s %8s %8s %8s\n' "${f#"$data"/}" "${before% *}" "$low" "${mid% *}" "$high" "${mid#* }"
  else
    printf '%-70s %8s %8s %8s %8s\n' "${f#"$data"/}" "$low" "${mid% *}" "$high" "${mid#* }"
  fi
done
