#!/usr/bin/env bash
# The scripts that build first leave standard output to the program: on an
# up-to-date build, scripts/build.sh prints nothing there, and scripts/run.sh,
# headless with "Cmd+Q" on its input, prints what the program alone prints.
# Run alone: it builds (nothing, when up to date) in the folder it is given.
# Usage: stdout_test.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export PLATFORM_FRONTEND=headless
unset PLATFORM_IOREGISTRY_FILE
status=0

bash "$root/scripts/build.sh" "$build" >"$work/build.out" 2>"$work/build.err" ||
  { echo "FAIL: scripts/build.sh $build failed:"; tail -n 40 "$work/build.err"; exit 1; }
if [ -s "$work/build.out" ]; then
  echo "FAIL: scripts/build.sh printed on standard output:"
  head -n 20 "$work/build.out"
  status=1
fi

# scripts/run.sh runs the program of the build folder it builds: that one
# when it is the folder given, else the program of the folder given directly.
program="$build/Tamsel.app/Contents/MacOS/Tamsel"
echo "Cmd+Q" | "$program" >"$work/program.out" 2>/dev/null
if [ "$build" = "$root/build" ]; then
  echo "Cmd+Q" | bash "$root/scripts/run.sh" >"$work/run.out" 2>"$work/run.err" ||
    { echo "FAIL: scripts/run.sh failed:"; tail -n 40 "$work/run.err"; exit 1; }
  if ! cmp -s "$work/program.out" "$work/run.out"; then
    echo "FAIL: scripts/run.sh printed more than the program on standard output:"
    diff "$work/program.out" "$work/run.out" | head -n 40
    status=1
  fi
fi
grep -q '^window "Tamsel"' "$work/program.out" ||
  { echo "FAIL: the program printed no window:"; cat "$work/program.out"; status=1; }
exit "$status"
