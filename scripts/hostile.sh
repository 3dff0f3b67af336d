#!/usr/bin/env bash
# Runs the viewer against hostile content (see docs/reliability.md): for each
# case a copy of the baked content with one file replaced, or a named pipe in
# its place, the viewer started on a virtual display under /usr/bin/time -v,
# its window closed one second after it appeared. One line per case: the time
# until the window appeared, the time from the close request until the viewer
# had ended (the viewer handles the request in its frame loop, after every
# file is loaded; "never" when it had not ended 15 s later, and it is then
# killed), peak resident memory, its exit status, and its first
# message after start-up.
#
#   scripts/hostile.sh [BUILD]    BUILD holds dravik, tools/dravik-xclose and
#                                 the baked content/ (default: build)
#
# Needs what scripts/run.sh needs, and python3 and /usr/bin/time.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
content="$build/content"
for need in "$build/dravik" "$build/tools/dravik-xclose" "$content/dravik.xml"; do
  [ -e "$need" ] || { echo "hostile: $need is missing; build and bake first (scripts/run.sh)" >&2; exit 2; }
done
work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The hostile files, written by one small generator.
python3 - "$work/files" <<'PY'
import os, struct, sys
out = sys.argv[1]
os.makedirs(out)
def put(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
# A lead byte takes the "<" after it: nested 200,000 deep behind the depth check.
put('hidden_nesting.xml', b'<?xml?><a>' + b'\xda<<a>' * 200000)
# A character reference that reaches across markup: TinyXML reads "&#<#;" as
# one and opens the element after it, 131,000 deep in 1 MB.
put('hidden_by_references.xml', b'<a>' + b'&#<#;<A>' * 131000)
# 90,000 attributes behind the same reference.
put('attributes_by_references.xml', b'<a>&#<#;<A' + b''.join(b" b%d=''" % i for i in range(90000)) + b'/></a>')
# Cut short at the end: TinyXML stepped over the terminating zero.
put('past_the_end.xml', b'<?xml?><a>\xc3')
# 96,324 attributes on one element: quadratic in TinyXML.
put('many_attributes.xml', b'<actor' + b''.join(b' a%d=""' % i for i in range(96324)) + b'/>')
# A 54-byte animation, named by 8,000 entries under as many spellings, one
# entry listing 30,599 styles.
put('one.anim', b'ANIM\0' + struct.pack('<I', 1) + b'pelvis'.ljust(21, b'\0') + struct.pack('<i', 1)
    + struct.pack('<4f', 0, 0, 0, 0) + struct.pack('<i', 0))
rep = b'<repetoire><animations><anim name="one.anim">'
rep += b''.join(b'<att s="%d"/>' % s for s in range(30599)) + b'<action s="idle"/></anim>'
for i in range(1, 8000):
    spelling = '.' + ''.join('/.' if (i >> b) & 1 else '/' for b in range(13))
    rep += b'<anim name="%s/one.anim"><action s="idle"/></anim>' % spelling.encode()
put('multiplying.xml', rep + b'</animations></repetoire>')
# The most a repertoire within the limits holds in 1 MiB: 1,024 entries of
# one action, each with 60 styles of its own.
rep = b'<repetoire><animations>'
for i in range(1024):
    spelling = '.' + ''.join('/.' if (i >> b) & 1 else '/' for b in range(10))
    rep += b'<anim name="%s/one.anim">' % spelling.encode()
    rep += b''.join(b'<att s="%x"/>' % (i * 60 + s) for s in range(60)) + b'<action s="idle"/></anim>'
put('within_limits.xml', rep + b'</animations></repetoire>')
PY

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 300); do grep -qs . "$work/display" && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")" SDL_AUDIODRIVER=dummy

# case LABEL FILE SOURCE [EXTRA]: SOURCE replaces FILE ("pipe": a named pipe).
run_case() {
  local label=$1 file=$2 source=$3 extra=${4:-}
  local dir="$work/case"
  rm -rf "$dir"
  cp -rL "$content" "$dir"
  if [ -n "$file" ]; then
    rm -f "$dir/$file"
    if [ "$source" = pipe ]; then mkfifo "$dir/$file"; else cp "$work/files/$source" "$dir/$file"; fi
  fi
  if [ -n "$extra" ]; then cp "$work/files/$extra" "$dir/"; fi
  local start up="never" ended="never"
  start=$(date +%s%N)
  (cd "$dir" && exec /usr/bin/time -v -o "$work/time" "$build/dravik" >"$work/out" 2>&1) &
  local pid=$!
  for _ in $(seq 300); do
    if xdotool search --name '^The Dravik$' >/dev/null 2>&1; then
      up=$(( ($(date +%s%N) - start) / 1000000 ))ms
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  sleep 1
  local closed
  closed=$(date +%s%N)
  "$build/tools/dravik-xclose" >/dev/null 2>&1 || true
  for _ in $(seq 1500); do
    if ! kill -0 "$pid" 2>/dev/null; then
      ended=$(( ($(date +%s%N) - closed) / 1000000 ))ms
      break
    fi
    sleep 0.01
  done
  if [ "$ended" = never ]; then
    pkill -KILL -P "$pid" 2>/dev/null || true
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
  local rss status signal message
  rss=$(awk '/Maximum resident/ {print $NF}' "$work/time" 2>/dev/null)
  status=$(awk '/Exit status/ {print $NF}' "$work/time" 2>/dev/null)
  signal=$(grep -o 'terminated by signal [0-9]*' "$work/time" 2>/dev/null || true)
  message=$(sed -n '4p' "$work/out" | cut -c1-60)
  printf '%-24s window %-6s ended %-6s after the close  peak %7s kB  status %s%s  %s\n' \
    "$label" "$up" "$ended" "${rss:-?}" "${status:-?}" "${signal:+ ($signal)}" "$message"
}

run_case "baked content" "" ""
run_case "hidden nesting, actor" dravik.xml hidden_nesting.xml
run_case "hidden nesting, rep." fighter.rep.xml hidden_nesting.xml
run_case "references, actor" dravik.xml hidden_by_references.xml
run_case "references, rep." fighter.rep.xml hidden_by_references.xml
run_case "references, attributes" dravik.xml attributes_by_references.xml
run_case "past the end, rep." fighter.rep.xml past_the_end.xml
run_case "many attributes" dravik.xml many_attributes.xml
run_case "multiplying rep." fighter.rep.xml multiplying.xml one.anim
run_case "within the limits" fighter.rep.xml within_limits.xml one.anim
for file in dravik.xml fighter.skel fighter.rep.xml idle.anim fighter_skin.bmp Tahoma.bmp tahoma.dat; do
  run_case "pipe as $file" "$file" pipe
done
