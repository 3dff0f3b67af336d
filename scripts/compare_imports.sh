#!/usr/bin/env bash
# Imports every file under a test-data folder with the dravik-import given and
# writes each result to OUTROOT/<case>/, or, with --against, compares each
# result byte for byte with the same case in an earlier OUTROOT. A change to
# the importer that is meant to change no output shows here as "identical".
#
#   scripts/compare_imports.sh IMPORTER OUTROOT [--against EARLIER_OUTROOT] [DATA]
#
# DATA defaults to ../shared/testdata beside the repository (or one folder up). Each case imports
# one file with default options; a few more cases cover --up, --height 0 and
# retargeting a capture onto a character. The timings in import.txt are
# left out of the comparison. Exits 1 when any case differs.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
importer="$(realpath "$1")"; out="$2"; shift 2
against=""
if [[ "${1:-}" == "--against" ]]; then against="$(realpath "$2")"; shift 2; fi
data="${1:-$root/../shared/testdata}"
[[ -d "$data" ]] || data="$root/../../shared/testdata"   # from a worktree in a subfolder
data="$(realpath "$data")"
mkdir -p "$out"; out="$(realpath "$out")"

cases=()   # "name|argument ..." (arguments split on spaces; data paths hold none)
while IFS= read -r file; do
  rel="${file#"$data"/}"
  cases+=("${rel//\//_}|$file")
done < <(find "$data" -type f \( -name '*.gltf' -o -name '*.glb' -o -name '*.bvh' \
           -o -name '*.fbx' -o -name '*.dae' \) | LC_ALL=C sort)
cases+=("option_up_z|$data/bvh/cmu_01_01.bvh --up z")
cases+=("option_height_0|$data/gltf/CesiumMan/CesiumMan.glb --height 0")
cases+=("option_motion|$data/gltf/CesiumMan/CesiumMan.glb --motion $data/bvh/cmu_12_01_walk.bvh")

# import.txt reports how long each step took; those lines alone may differ.
timing='^time: '
differ=0
for entry in "${cases[@]}"; do
  name="${entry%%|*}"; read -r -a args <<< "${entry#*|}"
  rm -rf "${out:?}/$name"; mkdir -p "$out/$name"
  (cd "$out/$name" && "$importer" "${args[@]}" -o result > stdout.txt 2> stderr.txt
   echo "exit $?" > status.txt)
  if [[ -n "$against" ]]; then
    if diff -r -I "$timing" "$against/$name" "$out/$name" > /dev/null 2>&1; then
      echo "identical  $name"
    else
      echo "DIFFERENT  $name"; differ=1
      diff -r -I "$timing" "$against/$name" "$out/$name" | head -5 | sed 's/^/           /'
    fi
  else
    echo "written    $name ($(cat "$out/$name/status.txt"))"
  fi
done
exit "$differ"
