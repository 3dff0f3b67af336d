#!/usr/bin/env bash
# Checks that every include of the system's own code points down the layers
# (docs/architecture.md):
#
#   core < math < skeleton < animation < crowd < render < actors < app
#
# - a file in src/<layer>/ includes "<other>/..." only for a layer at or
#   below its own, and its folder's CMakeLists.txt links no layer above it;
# - the runtime below the GL side (core, math, skeleton, animation, crowd) and the
#   offline writers (tools/offline) include no OpenGL, EGL, SDL, X11 or
#   TinyXML header, and tools/offline includes and links nothing above the
#   GL-free runtime;
# - every folder of src/ is a known layer, so a new one has to be placed;
# - the offline side points down too (tools_may_use below): tools/offline
#   includes and links no other tool; the importer and the baker build on it
#   and not on each other; the benchmarks' program links no importer; every
#   folder of tools/ is a known one.
#
# Usage: check_layers.sh [repository]     checks the tree (default: this one)
#        check_layers.sh --self-test      plants upward includes in a copy
#                                         of the tree and expects each to fail
# Prints one line per fault and exits 1 when there is any.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
layers=(core math skeleton animation crowd render actors app)
gl_free_top=crowd  # the highest layer that knows no window and no GL

# Each folder of tools/ and the folders of tools/ its code may include and
# its targets may link. bench holds two programs: dravik-bench, which links
# no importer (checked apart below), and dravik-import-bench, which
# measures the front ends.
declare -A tools_may_use=(
  [offline]="offline"
  [import]="offline import"
  [bake]="offline bake"
  [characters]="offline bake characters"
  [bench]="offline bake characters offscreen import bench"
  [preview]="offline bake offscreen preview"
  [offscreen]="offscreen"
  [xclose]="offline xclose"
)

# "file:line:folder" for every include of our own code ("folder/...") in
# the sources under $1.
own_includes() {
  grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$1" --include='*.h' --include='*.cpp' |
    sed -E 's/^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([a-z_]+)\/.*/\1:\2:\3/'
}

# The tools/ folder a target of ours is built from, or nothing for the
# runtime's and third-party targets.
tool_of_target() {
  case "$1" in
    dravik_offline) echo offline ;;
    dravik_import | dravik_import_* | dravik-import) echo import ;;
    dravik_bake_lib | dravik-bake) echo bake ;;
    dravik_characters) echo characters ;;
    dravik-bench | dravik-import-bench) echo bench ;;
    dravik_offscreen) echo offscreen ;;
    dravik-preview) echo preview ;;
    dravik-xclose) echo xclose ;;
  esac
}

# "target linked..." for every target_link_libraries call in the CMake
# files under $1, one call a line.
link_calls() {
  local cmake_file
  while IFS= read -r cmake_file; do
    tr '\n' ' ' <"$cmake_file" | grep -oE 'target_link_libraries\([^)]*\)' |
      sed -E 's/^target_link_libraries\(//; s/\)$//; s/\<(PUBLIC|PRIVATE|INTERFACE)\>//g'
  done < <(find "$1" -name CMakeLists.txt | LC_ALL=C sort)
}

# Prints the faults of the offline side of the tree at $1; returns 1 when
# there is any.
check_tools() {
  local root=$1 faults=0 dir folder
  [ -d "$root/tools" ] || return 0
  for dir in "$root"/tools/*/; do
    folder=$(basename "$dir")
    if [ -z "${tools_may_use[$folder]+known}" ]; then
      echo "tools/$folder: not a known folder of tools; place it in scripts/check_layers.sh and docs/architecture.md"
      faults=1
    fi
  done

  local file line target where
  while IFS=: read -r file line target; do
    where=${file#"$root"/}
    folder=$(echo "$where" | cut -d/ -f2)
    [ -n "${tools_may_use[$folder]+known}" ] || continue
    [ -n "${tools_may_use[$target]+known}" ] || continue
    if [[ " ${tools_may_use[$folder]} " != *" $target "* ]]; then
      echo "$where:$line: tools/$folder includes tools/$target, which it may not build on"
      faults=1
    fi
  done < <(own_includes "$root/tools")

  local call owner token other
  while read -r -a call; do
    [ "${#call[@]}" -gt 1 ] || continue
    owner=$(tool_of_target "${call[0]}")
    [ -n "$owner" ] || continue
    for token in "${call[@]:1}"; do
      other=$(tool_of_target "$token")
      [ -n "$other" ] || continue
      if [[ " ${tools_may_use[$owner]} " != *" $other "* ]]; then
        echo "tools: ${call[0]} links $token (tools/$other), which tools/$owner may not build on"
        faults=1
      elif [ "${call[0]}" = dravik-bench ] && [ "$other" = import ]; then
        echo "tools: dravik-bench links $token; the importer is measured by dravik-import-bench alone"
        faults=1
      fi
    done
  done < <(link_calls "$root/tools")
  return "$faults"
}

rank() {
  local i
  for i in "${!layers[@]}"; do
    if [ "${layers[$i]}" = "$1" ]; then
      echo "$i"
      return
    fi
  done
  echo -1
}

# Prints the faults of the tree at $1; returns 1 when there is any.
check() {
  local root=$1 faults=0
  local gl_free_rank
  gl_free_rank=$(rank "$gl_free_top")

  local dir layer own
  for dir in "$root"/src/*/; do
    layer=$(basename "$dir")
    own=$(rank "$layer")
    if [ "$own" -lt 0 ]; then
      echo "src/$layer: not a known layer; place it in scripts/check_layers.sh and docs/architecture.md"
      faults=1
    fi
  done

  # file:line:folder of every own include, then the system includes that
  # the GL-free code must not have.
  local file line target where
  while IFS=: read -r file line target; do
    where=${file#"$root"/}
    layer=$(echo "$where" | cut -d/ -f2)
    own=$(rank "$layer")
    [ "$own" -ge 0 ] || continue
    local other
    other=$(rank "$target")
    [ "$other" -ge 0 ] || continue
    if [ "$other" -gt "$own" ]; then
      echo "$where:$line: $layer includes $target, a layer above it"
      faults=1
    fi
  done < <(own_includes "$root/src")

  local cmake_file token
  for cmake_file in "$root"/src/*/CMakeLists.txt; do
    layer=$(basename "$(dirname "$cmake_file")")
    own=$(rank "$layer")
    [ "$own" -ge 0 ] || continue
    for token in $(grep -oE 'dravik_[a-z]+' "$cmake_file" | sort -u); do
      other=$(rank "${token#dravik_}")
      if [ "$other" -gt "$own" ]; then
        echo "src/$layer/CMakeLists.txt: $layer links $token, a layer above it"
        faults=1
      fi
    done
  done

  local gl_free_dirs=()
  for layer in "${layers[@]}"; do
    [ "$(rank "$layer")" -le "$gl_free_rank" ] && gl_free_dirs+=("$root/src/$layer")
  done
  [ -d "$root/tools/offline" ] && gl_free_dirs+=("$root/tools/offline")
  local hit
  while IFS= read -r hit; do
    echo "${hit#"$root"/}: window, GL or XML header in code that must run headless"
    faults=1
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(GL|EGL|SDL|X11|tinyxml)' \
    "${gl_free_dirs[@]}" --include='*.h' --include='*.cpp' 2>/dev/null || true)

  if [ -f "$root/tools/CMakeLists.txt" ]; then
    for token in $(tr '\n' ' ' <"$root/tools/CMakeLists.txt" |
      grep -oE 'target_link_libraries\([[:space:]]*dravik_offline[^)]*\)' | grep -oE 'dravik_[a-z]+' | sort -u); do
      other=$(rank "${token#dravik_}")
      if [ "$other" -gt "$gl_free_rank" ]; then
        echo "tools/CMakeLists.txt: dravik_offline links $token, above the GL-free runtime"
        faults=1
      fi
    done
  fi

  if [ -d "$root/tools/offline" ]; then
    while IFS=: read -r file line target; do
      other=$(rank "$target")
      if [ "$other" -gt "$gl_free_rank" ]; then
        echo "${file#"$root"/}:$line: tools/offline includes $target, above the GL-free runtime"
        faults=1
      fi
    done < <(own_includes "$root/tools/offline")
  fi
  check_tools "$root" || faults=1
  return "$faults"
}

# A copy of the tree with one line planted must fail, the clean copy pass.
self_test() {
  local work
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  local failures=0

  expect() {
    local want=$1 label=$2 out status=0
    out=$(check "$work/tree") || status=$?
    if { [ "$want" = pass ] && [ "$status" -ne 0 ]; } || { [ "$want" = fail ] && [ "$status" -eq 0 ]; }; then
      echo "self-test: $label: expected the check to $want; it said:"
      echo "$out"
      failures=1
    fi
  }
  fresh() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree/tools"
    cp -r "$here/src" "$work/tree/src"
    cp -r "$here/tools/." "$work/tree/tools"
  }
  plant() { printf '%s\n' "$2" >>"$work/tree/$1"; }

  fresh
  expect pass "the tree as it is"
  fresh
  plant src/skeleton/skeleton.h '#include "app/world.h"'
  expect fail "skeleton including app"
  fresh
  plant src/core/timer.cpp '  #  include "math/vec3.h"'
  expect fail "core including math, indented"
  fresh
  plant src/render/camera.h '#include "actors/actor.h"'
  expect fail "render including actors"
  fresh
  plant src/animation/animation.cpp '#include <GL/gl.h>'
  expect fail "animation including OpenGL"
  fresh
  plant src/crowd/crowd.cpp '#include <SDL/SDL.h>'
  expect fail "crowd including SDL"
  fresh
  plant src/crowd/crowd.h '#include "render/skinned_mesh.h"'
  expect fail "crowd including render"
  fresh
  plant tools/offline/skel_writer.cpp '#include "render/scene_node.h"'
  expect fail "the offline writers including render"
  fresh
  plant src/skeleton/CMakeLists.txt 'target_link_libraries(dravik_skeleton PUBLIC dravik_render)'
  expect fail "skeleton linking render"
  fresh
  plant tools/CMakeLists.txt 'target_link_libraries(dravik_offline
    PUBLIC dravik_actors)'
  expect fail "the offline writers linking actors"
  fresh
  mkdir "$work/tree/src/misc"
  expect fail "a folder that is no layer"
  fresh
  plant tools/offline/content_xml.cpp '#include "import/character.h"'
  expect fail "the offline library including the importer"
  fresh
  plant tools/import/conversion.cpp '#include "bake/motion.h"'
  expect fail "the importer including the baker"
  fresh
  plant tools/bake/motion.cpp '  # include "import/character.h"'
  expect fail "the baker including the importer, indented"
  fresh
  plant tools/import/CMakeLists.txt 'target_link_libraries(dravik_import_convert
    PUBLIC dravik_bake_lib)'
  expect fail "the importer linking the baker"
  fresh
  plant tools/offline/CMakeLists.txt 'target_link_libraries(dravik_offline PRIVATE dravik_import)'
  expect fail "the offline library linking the importer"
  fresh
  plant tools/bench/CMakeLists.txt 'target_link_libraries(dravik-bench PRIVATE dravik_import_gltf)'
  expect fail "the benchmarks linking the importer"
  fresh
  mkdir "$work/tree/tools/misc"
  expect fail "a folder of tools that is no known one"
  fresh
  plant tools/bench/crowd_bench.cpp '#include "offline/skel_writer.h"'
  expect pass "a benchmark including the offline library (downwards)"
  fresh
  plant src/app/world.cpp '#include "skeleton/skeleton.h"'
  expect pass "app including skeleton (downwards)"

  if [ "$failures" -ne 0 ]; then return 1; fi
  echo "check_layers: self-test passed"
}

if [ "${1:-}" = "--self-test" ]; then
  self_test
  exit $?
fi
root=${1:-$here}
if check "$root"; then
  echo "check_layers: every include points down"
else
  exit 1
fi
