#!/usr/bin/env bash
# Builds the viewer, bakes the demo content and runs `dravik` in
# build/content, where it finds its files. The viewer's standard output is
# shown and also kept in build/viewer-stdout.txt.
#
# With no $DISPLAY the viewer runs on a virtual display (Xvfb) for a few
# seconds; a screenshot is saved to build/screenshot.png and the viewer is
# then closed through its window, as a user would close it. The run fails
# (status 1, one line on standard error saying why) when the viewer printed
# a load error, its window never appeared, it did not end after its window
# was closed, or it ended with a status other than 0. With a display the
# viewer runs until it is closed, and a load error fails the run too.
#
#   scripts/run.sh [--no-build] [--build DIR] [--content DIR] [--out DIR]
#
#   --no-build     run what is already built: no package set-up, no build.
#   --build DIR    the build folder (default: build next to scripts/).
#   --content DIR  run the viewer in DIR instead of the baked BUILD/content.
#   --out DIR      where the screenshot and the viewer's output go (default:
#                  the build folder).
#   -h, --help     this text.
#
# Wrong arguments print the usage on standard error, status 2. The build
# uses $CMAKE_BUILD_PARALLEL_LEVEL jobs when set, otherwise one per core.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
content=""
out=""
skip_build=0
seconds=4

usage() {
  cat <<'EOF'
usage: scripts/run.sh [--no-build] [--build DIR] [--content DIR] [--out DIR]
Builds the viewer, bakes the demo content and runs the viewer in it. Without
a display: on a virtual one for a few seconds, with a screenshot.
  --no-build     run what is already built: no package set-up, no build
  --build DIR    the build folder (default: build next to scripts/)
  --content DIR  run the viewer in DIR instead of BUILD/content
  --out DIR      where screenshot.png and viewer-stdout.txt go (default: BUILD)
EOF
}
refuse() {
  echo "run: $1" >&2
  usage >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --no-build) skip_build=1 ;;
    --build | --content | --out)
      if [ $# -lt 2 ] || [ -z "$2" ]; then refuse "$1 needs a folder"; fi
      case "$1" in
        --build) build="$(mkdir -p "$2" && cd "$2" && pwd)" || refuse "cannot create $2" ;;
        --content) content="$(cd "$2" 2>/dev/null && pwd)" || refuse "no content folder $2" ;;
        --out) mkdir -p "$2" && out="$(cd "$2" && pwd)" || refuse "cannot create $2" ;;
      esac
      shift ;;
    *) refuse "unknown argument $1" ;;
  esac
  shift
done
content="${content:-$build/content}"
out="${out:-$build}"
log="$out/viewer-stdout.txt"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}"

if [ "$skip_build" -eq 0 ]; then
  bash "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build" -j "$jobs" --target dravik dravik-xclose content
fi
for program in "$build/dravik" "$build/tools/dravik-xclose"; do
  if [ ! -x "$program" ]; then
    echo "run: $program is not built" >&2
    exit 1
  fi
done
if [ ! -d "$content" ]; then
  echo "run: no content folder $content" >&2
  exit 1
fi
mkdir -p "$out"
cd "$content"

# Every line the viewer prints when a file it reads fails to load (see
# docs/viewer.md). Matched anywhere in a line: two of them end without a
# line break, so the next message continues on the same line.
load_errors='IMG_Load: |width file not found|font already loaded|Error loading|Error loadinf repetoire|Bad XML format|Malformed animation|Tried to load different repetoires|A different animation is already loaded|Attempted to load different skeleton files'

# Fails the run when the viewer's output holds a load error.
check_load_errors() {
  local first
  first="$(grep -E -m1 "$load_errors" "$log" || true)"
  if [ -n "$first" ]; then
    echo "run: the viewer could not load its content from $content: $first" >&2
    exit 1
  fi
}

if [ -n "${DISPLAY:-}" ]; then
  status=0
  stdbuf -oL "$build/dravik" | tee "$log" || status=${PIPESTATUS[0]}
  check_load_errors
  exit "$status"
fi

# --- No display: a virtual one, a few seconds, a screenshot. ---------------
work="$(mktemp -d)"
xvfb_pid=""
viewer_pid=""
show_pid=""
cleanup() {
  if [ -n "$viewer_pid" ] && kill -0 "$viewer_pid" 2>/dev/null; then kill "$viewer_pid" 2>/dev/null || true; fi
  if [ -n "$show_pid" ] && kill -0 "$show_pid" 2>/dev/null; then kill "$show_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Polls a command until it succeeds, at most $1 seconds.
wait_until() {
  local limit=$1
  shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then return 1; fi
    sleep 0.05
  done
}

# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
# -s: the background job may not have opened the file yet.
if ! wait_until 15 grep -qs . "$work/display"; then
  echo "run: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
export SDL_AUDIODRIVER=dummy
echo "run: virtual display $DISPLAY"

# The viewer writes its lines into the log as it prints them; tail shows
# them here and stops once the viewer has ended and the log is read out.
: >"$log"
stdbuf -oL "$build/dravik" >"$log" &
viewer_pid=$!
tail --pid="$viewer_pid" -n +1 -f "$log" &
show_pid=$!

window_up() { xdotool search --name '^The Dravik$' >/dev/null 2>&1; }
viewer_gone() { ! kill -0 "$viewer_pid" 2>/dev/null; }
if ! wait_until 15 window_up; then
  if viewer_gone; then
    echo "run: the viewer ended before its window appeared (see $log)" >&2
  else
    echo "run: the viewer's window did not appear within 15 seconds" >&2
  fi
  exit 1
fi
sleep "$seconds"

xwd -root -silent -out "$work/screen.xwd"
convert "xwd:$work/screen.xwd" "$out/screenshot.png"
echo "run: screenshot saved to $out/screenshot.png"

"$build/tools/dravik-xclose"
if ! wait_until 10 viewer_gone; then
  echo "run: the viewer did not end within 10 seconds after its window was closed" >&2
  exit 1
fi
status=0
wait "$viewer_pid" || status=$?
viewer_pid=""
wait "$show_pid" || true
show_pid=""
echo "run: the viewer ended with status $status; its output is in $log"
check_load_errors
if [ "$status" -ne 0 ]; then
  echo "run: the viewer ended with status $status, not 0" >&2
  exit 1
fi
