#!/usr/bin/env bash
# Benchmark: the CPU time of the front-end demo running headless and idle with
# its 700 ms timer for a while (60 s by default). Not run by ctest.
# Usage: idle_cpu.sh [BUILD_DIR] [SECONDS]
set -euo pipefail

build="${1:-$(cd "$(dirname "$0")/../../.." && pwd)/build}"
seconds="${2:-60}"
demo="$build/bin/frontend_demo"
[ -x "$demo" ] || { echo "idle_cpu: no $demo (build the frontend_demo target)" >&2; exit 1; }

work="$(mktemp -d)"
demo_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  if [ -n "$demo_pid" ] && kill -0 "$demo_pid" 2>/dev/null; then kill "$demo_pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Standard input stays open through a FIFO until the run is over; closing it
# makes the demo quit on its own.
mkfifo "$work/input"
PLATFORM_FRONTEND=headless "$demo" --period 700 <"$work/input" >"$work/output" &
demo_pid=$!
exec 3>"$work/input"

sleep "$seconds"
# Fields 14 and 15 of /proc/PID/stat: user and system time in clock ticks.
read -r -a stat <"/proc/$demo_pid/stat"
ticks_per_second="$(getconf CLK_TCK)"
cpu_ticks=$((stat[13] + stat[14]))
exec 3>&-
status=0
wait "$demo_pid" || status=$?
demo_pid=""

cpu_ms=$((cpu_ticks * 1000 / ticks_per_second))
timer_ticks="$(grep -c 'label Status "Ticks: ' "$work/output" || true)"
echo "idle_cpu: ${seconds} s headless with a 700 ms timer: ${cpu_ms} ms CPU" \
  "($(awk -v c="$cpu_ms" -v s="$seconds" 'BEGIN { printf "%.3f", c / (s * 10) }')% of one core)," \
  "${timer_ticks} states printed, exit status ${status}"
