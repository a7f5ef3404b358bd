#!/bin/bash
# Shows the demo window on a private Xvfb display (through xvfb-run) with a
# picture path that holds an escape sequence, a line break and a right-to-left
# override, and checks that the line reporting the failed load shows them
# escaped. Usage: picture_path_test.sh FRONTEND_DEMO
set -u
demo=$1

fail() {
  echo "picture_path_test: $*" >&2
  exit 1
}

if [ "${2:-}" != "--on-display" ]; then
  command -v xvfb-run >/dev/null || fail "xvfb-run is missing (scripts/setup.sh installs Xvfb)"
  exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$0" "$demo" --on-display
fi

work=$(mktemp -d)
demo_pid=""
cleanup() {
  [ -n "$demo_pid" ] && kill -9 "$demo_pid" 2>/dev/null && wait "$demo_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# No such file: the load fails, and the line names the path.
picture="$work/bad"$'\e[31m\n'"name"$'\xe2\x80\xae'".png"
PLATFORM_FRONTEND=window "$demo" --period 200 --picture "$picture" >/dev/null 2>"$work/demo.err" &
demo_pid=$!
for _ in $(seq 100); do
  grep -q "cannot load picture" "$work/demo.err" && break
  kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended early: $(cat "$work/demo.err")"
  sleep 0.1
done
actual=$(grep "cannot load picture" "$work/demo.err") ||
  fail "no line about the picture within 10 s: $(cat "$work/demo.err")"
expected="frontend: cannot load picture \"$work/bad\\x1B[31m\\nname\\u{202E}.png\""
[ "$actual" = "$expected" ] || fail "the line was:
$actual
expected:
$expected"
echo "picture_path_test: the failed picture's path is escaped"
