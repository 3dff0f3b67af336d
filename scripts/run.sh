#!/usr/bin/env bash
# Builds the viewer, bakes the demo content (when the build has a content
# target) and runs `dravik` in build/content, where it finds its files.
#
# With no $DISPLAY the viewer runs on a virtual display (Xvfb) for a few
# seconds; a screenshot is saved to build/screenshot.png and the viewer is
# then closed through its window, as a user would close it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
content="$build/content"
jobs="$(nproc 2>/dev/null || echo 2)"
seconds=4

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs" --target dravik dravik-xclose
if cmake --build "$build" --target help | grep -Eq '(^|\.\.\. )content(:|$)'; then
  cmake --build "$build" -j "$jobs" --target content
fi
mkdir -p "$content"
cd "$content"

if [ -n "${DISPLAY:-}" ]; then
  exec "$build/dravik"
fi

# --- No display: a virtual one, a few seconds, a screenshot. ---------------
work="$(mktemp -d)"
xvfb_pid=""
viewer_pid=""
cleanup() {
  if [ -n "$viewer_pid" ] && kill -0 "$viewer_pid" 2>/dev/null; then kill "$viewer_pid" 2>/dev/null || true; fi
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
if ! wait_until 15 grep -q . "$work/display"; then
  echo "run: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
export SDL_AUDIODRIVER=dummy
echo "run: virtual display $DISPLAY"

"$build/dravik" &
viewer_pid=$!
window_up() { xdotool search --name '^The Dravik$' >/dev/null 2>&1; }
if ! wait_until 15 window_up; then
  echo "run: the viewer's window did not appear" >&2
  exit 1
fi
sleep "$seconds"

xwd -root -silent -out "$work/screen.xwd"
convert "xwd:$work/screen.xwd" "$build/screenshot.png"
echo "run: screenshot saved to $build/screenshot.png"

"$build/tools/dravik-xclose"
viewer_gone() { ! kill -0 "$viewer_pid" 2>/dev/null; }
if ! wait_until 10 viewer_gone; then
  echo "run: the viewer did not end after its window was closed" >&2
  exit 1
fi
status=0
wait "$viewer_pid" || status=$?
viewer_pid=""
echo "run: the viewer ended with status $status"
exit "$status"
