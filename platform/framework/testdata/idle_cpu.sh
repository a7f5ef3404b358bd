#!/usr/bin/env bash
# Benchmark: the CPU time of a program running headless and idle with its
# 700 ms timer for a while (60 s by default): the framework's test program
# (its window, labels, picture, menus and timer made of the framework's
# classes), or the front-end demo. Not run by ctest.
# Usage: idle_cpu.sh [BUILD_DIR] [SECONDS] [framework_test_program|frontend_demo]
set -euo pipefail

build="${1:-$(cd "$(dirname "$0")/../../.." && pwd)/build}"
seconds="${2:-60}"
program="${3:-framework_test_program}"
program_path="$build/bin/$program"
[ -x "$program_path" ] || { echo "idle_cpu: no $program_path (build the $program target)" >&2; exit 1; }

work="$(mktemp -d)"
program_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then kill "$program_pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Standard input stays open through a FIFO until the run is over; closing it
# makes the program quit on its own.
mkfifo "$work/input"
PLATFORM_FRONTEND=headless "$program_path" --period 700 <"$work/input" >"$work/output" &
program_pid=$!
exec 3>"$work/input"

sleep "$seconds"
# Fields 14 and 15 of /proc/PID/stat: user and system time in clock ticks.
read -r -a stat <"/proc/$program_pid/stat"
ticks_per_second="$(getconf CLK_TCK)"
cpu_ticks=$((stat[13] + stat[14]))
exec 3>&-
status=0
wait "$program_pid" || status=$?
program_pid=""

cpu_ms=$((cpu_ticks * 1000 / ticks_per_second))
timer_ticks="$(grep -c 'label Status "Ticks: ' "$work/output" || true)"
echo "idle_cpu: $program, ${seconds} s headless with a 700 ms timer: ${cpu_ms} ms CPU" \
  "($(awk -v c="$cpu_ms" -v s="$seconds" 'BEGIN { printf "%.3f", c / (s * 10) }')% of one core)," \
  "${timer_ticks} states printed, exit status ${status}"
