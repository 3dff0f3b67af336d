#!/usr/bin/env bash
# How long the importer given takes on every file under a test-data folder
# (and any further files named): the wall time of the whole process
# (`dravik-import FILE -o OUT`), RUNS runs each (5 unless told), as the
# lowest, the median and the highest, with the peak memory of the median
# run. Each file is imported into a fresh folder under a temporary one.
#
#   scripts/import_times.sh IMPORTER [--runs N] [DATA] [FILE ...]
#
# DATA defaults to ../shared/testdata beside the repository (or one folder
# up). Pin it to a core for figures worth comparing:
#   taskset -c 3 scripts/import_times.sh build-rel/tools/import/dravik-import
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
importer="$(realpath "$1")"; shift
runs=5
if [[ "${1:-}" == "--runs" ]]; then runs="$2"; shift 2; fi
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

printf '%-70s %8s %8s %8s %8s\n' file lowest median highest "peak KB"
for f in "${files[@]}"; do
  rows=()
  for ((r = 0; r < runs; ++r)); do
    rm -rf "$work/out"
    /usr/bin/time -f "%e %M" -o "$work/time" "$importer" "$f" -o "$work/out" > /dev/null 2>&1
    rows+=("$(cat "$work/time")")
  done
  sorted="$(printf '%s\n' "${rows[@]}" | LC_ALL=C sort -n)"
  low="$(head -1 <<< "$sorted" | cut -d' ' -f1)"
  high="$(tail -1 <<< "$sorted" | cut -d' ' -f1)"
  mid="$(sed -n "$(( (runs + 1) / 2 ))p" <<< "$sorted")"
  printf '%-70s %8s %8s %8s %8s\n' "${f#"$data"/}" "$low" "${mid% *}" "$high" "${mid#* }"
done
