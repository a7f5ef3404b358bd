#!/usr/bin/env bash
# Runs a program with real windows on a private Xvfb display: waits for its
# window, checks its size and size limits, waits until the window is drawn and
# its pixels show what the checks ask, keeps a screenshot, checks the buttons
# it asks the window manager for, sends the quit shortcut once the window has
# the focus and expects the program to end with status 0.
# The program reads the registry file given by --registry (a copy of it), or
# its own sample registry without one. --registry-change edits that copy
# (a sed script, the new file put in place at once) while the window is up;
# the --changed-check checks must then come to hold.
# With --window-manager, a window manager (fluxbox) runs on the display: the
# test checks the actions it offers for the window (--offers, --withholds:
# names of _NET_WM_ACTION_*, such as CLOSE or MAXIMIZE_HORZ) and quits by
# closing the window through it instead of the shortcut.
# Usage: window_test.sh --title TITLE --geometry WxH --ink-tool PATH
#          [--min "W by H"] [--max "W by H"] [--shot NAME] [--check CHECK]...
#          [--motif-hints "FLAGS, FUNCTIONS, DECORATIONS"] [--wm-class CLASS]
#          [--registry FILE [--registry-change SED --changed-check CHECK...]]
#          [--window-manager [--offers "ACTION..."] [--withholds "ACTION..."]]
#          PROGRAM ARTIFACT_DIR [PROGRAM ARGS...]
# The geometry and the limits include the menu bar above the content. Each
# CHECK is one argument of window_ink ("ink NAME X Y W H", "blank ...",
# "picture NAME X Y W H FILE", "text NAME X Y W H FONT SIZE RRGGBB TEXT"),
# read from the shown window. --motif-hints: the first three words of the
# window's _MOTIF_WM_HINTS as xprop prints them. --wm-class: the window's
# WM_CLASS (instance and class) as xprop prints them, such as
# '"Tamsel", "Tamsel"'.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
title=""
geometry=""
min_size=""
max_size=""
shot="window"
ink_tool=""
checks=()
window_manager=""
offers=""
withholds=""
motif_hints=""
wm_class=""
registry=""
registry_change=""
changed_checks=()
while [ $# -gt 0 ]; do
  case "$1" in
    --title) title="$2"; shift 2 ;;
    --geometry) geometry="$2"; shift 2 ;;
    --min) min_size="$2"; shift 2 ;;
    --max) max_size="$2"; shift 2 ;;
    --shot) shot="$2"; shift 2 ;;
    --ink-tool) ink_tool="$2"; shift 2 ;;
    --check) checks+=("$2"); shift 2 ;;
    --window-manager) window_manager=yes; shift ;;
    --offers) offers="$2"; shift 2 ;;
    --withholds) withholds="$2"; shift 2 ;;
    --motif-hints) motif_hints="$2"; shift 2 ;;
    --wm-class) wm_class="$2"; shift 2 ;;
    --registry) registry="$2"; shift 2 ;;
    --registry-change) registry_change="$2"; shift 2 ;;
    --changed-check) changed_checks+=("$2"); shift 2 ;;
    *) break ;;
  esac
done
if [ $# -lt 2 ] || [ -z "$title" ] || [ -z "$geometry" ] || [ -z "$ink_tool" ] ||
  { [ -n "$registry_change" ] && [ -z "$registry" ]; }; then
  echo "usage: $0 --title TITLE --geometry WxH --ink-tool PATH [--min \"W by H\"]" \
    "[--max \"W by H\"] [--shot NAME] [--check CHECK]..." \
    "[--motif-hints \"FLAGS, FUNCTIONS, DECORATIONS\"] [--wm-class CLASS]" \
    "[--registry FILE [--registry-change SED --changed-check CHECK...]]" \
    "[--window-manager [--offers \"ACTION...\"] [--withholds \"ACTION...\"]]" \
    "PROGRAM ARTIFACT_DIR [PROGRAM ARGS...]" >&2
  exit 2
fi
program="$1"
artifacts="$2"
shift 2
mkdir -p "$artifacts"
work="$(mktemp -d)"
xvfb_pid=""
wm_pid=""
program_pid=""

cleanup() {
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then kill -9 "$program_pid" 2>/dev/null; fi
  # fluxbox can hang in its own handler of SIGTERM: no mercy for it.
  if [ -n "$wm_pid" ] && kill -0 "$wm_pid" 2>/dev/null; then
    kill -9 "$wm_pid" 2>/dev/null
    wait "$wm_pid" 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "window_test: $*" >&2
  if [ -s "$work/program.err" ]; then
    echo "--- the program's standard error:" >&2
    cat "$work/program.err" >&2
  fi
  exit 1
}

for tool in Xvfb xdotool xwd xprop; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

# Xvfb picks a free display itself and writes its number once it is ready.
# -noreset: without it the server resets when its last client (the readiness
# check below) leaves, and refuses connections for a moment while it does.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.err" &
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

if [ -n "$window_manager" ]; then
  for tool in fluxbox wmctrl; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
  done
  # A private home for its settings; no toolbar, slit or wallpaper program,
  # so nothing but the program's window is on the screen.
  mkdir -p "$work/home/.fluxbox"
  printf 'background: none\n' >"$work/home/.fluxbox/overlay"
  printf '%s\n' "session.styleOverlay: $work/home/.fluxbox/overlay" \
    "session.screen0.toolbar.visible: false" "session.screen0.slit.autoHide: true" \
    >"$work/home/.fluxbox/init"
  HOME="$work/home" fluxbox -rc "$work/home/.fluxbox/init" -no-slit -no-toolbar \
    >"$work/wm.log" 2>&1 &
  wm_pid=$!
  # The window manager is ready once it names itself on the root window.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    kill -0 "$wm_pid" 2>/dev/null || fail "fluxbox did not start: $(cat "$work/wm.log")"
    sleep 0.1
  done
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" ||
    fail "fluxbox did not start within 10 s"
fi

# The font library keeps its caches for the life of the process; they are not
# leaks of ours.
export LSAN_OPTIONS="suppressions=$here/window_test.lsan${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# The registry the program reads is this test's own, whatever the calling
# shell names.
if [ -n "$registry" ]; then
  cp "$registry" "$work/registry.plist" || fail "cannot copy $registry"
  export PLATFORM_IOREGISTRY_FILE="$work/registry.plist"
else
  unset PLATFORM_IOREGISTRY_FILE
fi
PLATFORM_FRONTEND=window "$program" "$@" </dev/null >"$work/program.out" 2>"$work/program.err" &
program_pid=$!

window=""
for _ in $(seq 150); do
  window="$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n1)"
  [ -n "$window" ] && break
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended before its window appeared"
  sleep 0.1
done
[ -n "$window" ] || fail "no window titled \"$title\" appeared"
echo "window_test: window $window titled \"$title\" on $DISPLAY"

geometry_seen="$(xdotool getwindowgeometry "$window" | sed -n 's/ *Geometry: *//p')"
[ "$geometry_seen" = "$geometry" ] || fail "window geometry is \"$geometry_seen\", expected $geometry"

# Its size limits reach the window manager's hints.
hints="$(xprop -id "$window" WM_NORMAL_HINTS)"
if [ -n "$min_size" ]; then
  grep -q "minimum size: $min_size" <<<"$hints" || fail "minimum size hint missing: $hints"
fi
if [ -n "$max_size" ]; then
  grep -q "maximum size: $max_size" <<<"$hints" || fail "maximum size hint missing: $hints"
fi

# Waits until the window is drawn and shows what the checks (the arguments)
# ask, for at most 10 s; then keeps a screenshot named after the first
# argument.
wait_until_shown() {
  local name="$1"
  shift
  "$ink_tool" --wait 10 "$window" "$@" >"$work/ink.out" 2>&1
  local ink_status=$?
  sed 's/^/window_test: /' "$work/ink.out"
  xwd -root -silent -out "$artifacts/$name.xwd" || fail "xwd failed"
  [ -s "$artifacts/$name.xwd" ] || fail "the screenshot is empty"
  if command -v convert >/dev/null; then
    convert "$artifacts/$name.xwd" "$artifacts/$name.png" 2>/dev/null || true
  fi
  echo "window_test: screenshot in $artifacts/$name.xwd"
  [ "$ink_status" -eq 0 ] || fail "the window does not show what it should within 10 s (see above)"
}

[ -x "$ink_tool" ] || fail "no ink tool at $ink_tool"
wait_until_shown "$shot" "${checks[@]}"

if [ -n "$registry_change" ]; then
  # A new file in place of the old, as an editor saves it.
  sed -e "$registry_change" "$work/registry.plist" >"$work/registry.new" ||
    fail "cannot edit the registry with: $registry_change"
  cmp -s "$work/registry.plist" "$work/registry.new" &&
    fail "the registry change \"$registry_change\" changes nothing"
  mv "$work/registry.new" "$work/registry.plist"
  echo "window_test: the registry changed"
  wait_until_shown "$shot-changed" "${changed_checks[@]}"
fi

if [ -n "$motif_hints" ]; then
  # The buttons and actions the window asks for: flags, functions,
  # decorations.
  seen="$(xprop -id "$window" _MOTIF_WM_HINTS)"
  words="$(sed -n 's/^_MOTIF_WM_HINTS([^)]*) = //p' <<<"$seen" | cut -d, -f1-3)"
  echo "window_test: the window's Motif hints: $words"
  [ "$words" = "$motif_hints" ] || fail "the window's Motif hints are \"$seen\", expected $motif_hints"
fi

if [ -n "$wm_class" ]; then
  # The name by which window managers and task bars show and group it.
  seen="$(xprop -id "$window" WM_CLASS)"
  echo "window_test: the window's class: ${seen#*= }"
  [ "${seen#*= }" = "$wm_class" ] || fail "the window's class is \"$seen\", expected $wm_class"
fi

if [ -n "$window_manager" ]; then
  # The actions the window manager offers for the window, once it has
  # listed them.
  actions=""
  for _ in $(seq 50); do
    actions="$(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS 2>/dev/null)"
    grep -q "_NET_WM_ACTION_" <<<"$actions" && break
    sleep 0.1
  done
  echo "window_test: the window manager offers: ${actions#*= }"
  for action in $offers; do
    grep -qw "_NET_WM_ACTION_$action" <<<"$actions" || fail "the window manager does not offer $action"
  done
  for action in $withholds; do
    if grep -qw "_NET_WM_ACTION_$action" <<<"$actions"; then
      fail "the window manager offers $action"
    fi
  done
  # Closing the window as its close button does: the window manager asks
  # the program to delete it.
  wmctrl -i -c "$window" || fail "wmctrl could not ask the window manager to close the window"
  what="closing the window through the window manager"
else
  # Without a window manager the window gets the keyboard by an explicit focus;
  # the key goes only once the focus has arrived.
  focused=""
  for _ in $(seq 50); do
    xdotool windowfocus "$window" 2>/dev/null
    if [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]; then
      focused=yes
      break
    fi
    sleep 0.1
  done
  [ -n "$focused" ] || fail "the window did not get the focus within 5 s"
  xdotool key --clearmodifiers ctrl+q
  what="the quit shortcut"
fi

status=""
for _ in $(seq 100); do
  if ! kill -0 "$program_pid" 2>/dev/null; then
    wait "$program_pid"
    status=$?
    program_pid=""
    break
  fi
  sleep 0.1
done
[ -n "$status" ] || fail "the program did not end within 10 s of $what"
[ "$status" -eq 0 ] || fail "the program ended with status $status"
if grep -q "cannot load picture" "$work/program.err"; then fail "a picture did not load"; fi
echo "window_test: after $what the program quit with status 0"
