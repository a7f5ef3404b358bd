#!/usr/bin/env bash
# Runs the front-end demo with real windows on a private Xvfb display: waits for
# its window, keeps a screenshot, sends the quit shortcut and expects status 0.
# Usage: window_test.sh FRONTEND_DEMO ARTIFACT_DIR
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
demo="$1"
artifacts="$2"
title="Frontend Demo"
mkdir -p "$artifacts"
work="$(mktemp -d)"
xvfb_pid=""
demo_pid=""

cleanup() {
  if [ -n "$demo_pid" ] && kill -0 "$demo_pid" 2>/dev/null; then kill -9 "$demo_pid" 2>/dev/null; fi
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "window_test: $*" >&2
  if [ -s "$work/demo.err" ]; then
    echo "--- demo's standard error:" >&2
    cat "$work/demo.err" >&2
  fi
  exit 1
}

for tool in Xvfb xdotool xwd; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

# Xvfb picks a free display itself and writes its number once it is ready.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.err")"
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb gave no display number"
export DISPLAY=":$(head -n1 "$work/display")"
# The number can come a moment before the server takes connections.
for _ in $(seq 100); do
  xdotool getdisplaygeometry >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool getdisplaygeometry >/dev/null 2>&1 || fail "no connection to Xvfb on $DISPLAY"

# The font library keeps its caches for the life of the process; they are not
# leaks of ours.
export LSAN_OPTIONS="suppressions=$here/window_test.lsan${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
PLATFORM_FRONTEND=window "$demo" --period 200 </dev/null >"$work/demo.out" 2>"$work/demo.err" &
demo_pid=$!

window=""
for _ in $(seq 150); do
  window="$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n1)"
  [ -n "$window" ] && break
  kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended before its window appeared"
  sleep 0.1
done
[ -n "$window" ] || fail "no window titled \"$title\" appeared"
echo "window_test: window $window titled \"$title\" on $DISPLAY"

# The content is 420x150 below a menu bar of 25 pixels.
geometry="$(xdotool getwindowgeometry "$window" | sed -n 's/ *Geometry: *//p')"
[ "$geometry" = "420x175" ] || fail "window geometry is \"$geometry\", expected 420x175"

# Its size limits (300x120 to 1200x800 content) reach the window manager's hints.
if command -v xprop >/dev/null; then
  hints="$(xprop -id "$window" WM_NORMAL_HINTS)"
  grep -q "minimum size: 300 by 145" <<<"$hints" || fail "minimum size hint missing: $hints"
  grep -q "maximum size: 1200 by 825" <<<"$hints" || fail "maximum size hint missing: $hints"
fi

sleep 1  # a few timer ticks, so the screenshot shows the window drawn
xwd -root -silent -out "$artifacts/frontend_window.xwd" || fail "xwd failed"
[ -s "$artifacts/frontend_window.xwd" ] || fail "the screenshot is empty"
if command -v convert >/dev/null; then
  convert "$artifacts/frontend_window.xwd" "$artifacts/frontend_window.png" 2>/dev/null || true
fi
echo "window_test: screenshot in $artifacts/frontend_window.xwd"

# Without a window manager the window gets the keyboard by an explicit focus.
xdotool windowfocus "$window" 2>/dev/null
sleep 0.2
xdotool key --clearmodifiers ctrl+q

status=""
for _ in $(seq 100); do
  if ! kill -0 "$demo_pid" 2>/dev/null; then
    wait "$demo_pid"
    status=$?
    demo_pid=""
    break
  fi
  sleep 0.1
done
[ -n "$status" ] || fail "the demo did not end within 10 s of the quit shortcut"
[ "$status" -eq 0 ] || fail "the demo ended with status $status"
if grep -q "cannot load picture" "$work/demo.err"; then fail "the demo's picture did not load"; fi
echo "window_test: the demo quit with status 0"
