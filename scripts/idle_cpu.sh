#!/usr/bin/env bash
# Benchmark: the CPU time that Tamsel takes while it sits idle on the sample
# registry with its 700 ms refresh timer, for each front end: headless, and
# with a real window on a private Xvfb display. Both run side by side for the
# same time (120 s by default); one line each, then two reference lines from
# programs that wake at the same period: one that does nothing (what a wake-up
# alone costs on this machine, the floor under both figures) and one that runs
# about 64,000 instructions of arithmetic, as many as one refresh of Tamsel.
# Not run by ctest.
# Goal: each front end under 0.03 % of one core over the whole run; each
# Tamsel line prints it beside its figure.
# Usage: scripts/idle_cpu.sh [BUILD_DIR] [SECONDS] (counted in whole 10 s
# windows; BUILD_DIR as scripts/build.sh made it, build/ by default)
set -euo pipefail

build="${1:-$(cd "$(dirname "$0")/.." && pwd)/build}"
seconds="${2:-120}"
goal_percent=0.03
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || {
  echo "idle_cpu: SECONDS must be a whole number of seconds, not \"$seconds\"" >&2
  echo "usage: scripts/idle_cpu.sh [BUILD_DIR] [SECONDS] (SECONDS: 120 by default)" >&2
  exit 2
}
program="$build/Tamsel.app/Contents/MacOS/Tamsel"
floor_program="$build/bin/idle_floor"
for file in "$program" "$floor_program"; do
  [ -x "$file" ] || { echo "idle_cpu: no $file; build first: bash scripts/build.sh $build" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "idle_cpu: Xvfb is missing (scripts/setup.sh installs it)" >&2; exit 1; }

work="$(mktemp -d)"
headless_pid=""
window_pid=""
xvfb_pid=""
floor_pid=""
work_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  for pid in "$headless_pid" "$window_pid" "$xvfb_pid" "$floor_pid" "$work_pid"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
unset PLATFORM_IOREGISTRY_FILE

Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp -noreset 4>"$work/display" 2>"$work/xvfb.err" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "idle_cpu: Xvfb did not start: $(cat "$work/xvfb.err")" >&2; exit 1; }
display=":$(head -n1 "$work/display")"

# Standard input of the headless run stays open through a FIFO until the run
# is over; closing it makes the program quit on its own.
mkfifo "$work/input"
PLATFORM_FRONTEND=headless "$program" <"$work/input" >"$work/headless.out" 2>&1 &
headless_pid=$!
exec 3>"$work/input"
DISPLAY="$display" PLATFORM_FRONTEND=window "$program" </dev/null >"$work/window.out" 2>&1 &
window_pid=$!
"$floor_program" 700 &
floor_pid=$!
"$floor_program" 700 16000 &  # 4 instructions a round
work_pid=$!

# Start-up (loading the plug-in and the pictures, the first drawing) is not
# idle time: the count starts once both have settled.
sleep 3
# The time the process has run on a CPU, in nanoseconds: the scheduler's own
# count (/proc/PID/schedstat), finer than the clock ticks of /proc/PID/stat.
cpu_ns() {
  local run _
  read -r run _ <"/proc/$1/schedstat"
  echo "$run"
}
for pid in "$headless_pid" "$window_pid"; do
  kill -0 "$pid" 2>/dev/null || { echo "idle_cpu: the program ended at start-up" >&2; cat "$work"/*.out >&2; exit 1; }
done
# Counted in windows of 10 s: a virtual machine can charge a process for time
# its virtual CPU was held up elsewhere, which shows as bursts in some windows,
# so the median and the least window are reported beside the whole run; the
# least is the one the machine disturbed least.
window_s=10
windows=$(( (seconds + window_s - 1) / window_s ))
pids=("$headless_pid" "$window_pid" "$floor_pid" "$work_pid")
declare -a last
for i in 0 1 2 3; do last[i]="$(cpu_ns "${pids[i]}")"; : >"$work/samples$i"; done
for _ in $(seq "$windows"); do
  sleep "$window_s"
  for i in 0 1 2 3; do
    now="$(cpu_ns "${pids[i]}")"
    echo $((now - last[i])) >>"$work/samples$i"
    last[i]="$now"
  done
done

# One line: the whole run's share of one core (with the goal after it when
# one is given), then the median and least 10 s windows.
report() {
  local what="$1" file="$2" goal="${3:-}"
  sort -n "$file" | awk -v f="$what" -v w="$window_s" -v goal="$goal" '
    { v[NR] = $1; total += $1 }
    END {
      median = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "idle_cpu: %s, %d s (700 ms period): %.1f ms CPU, %.4f%% of one core%s; %d s windows: median %.4f%%, least %.4f%%\n",
        f, NR * w, total / 1e6, total / (NR * w * 1e7), goal == "" ? "" : " (goal: under " goal "%)",
        w, median / (w * 1e7), v[1] / (w * 1e7) }'
}
report "Tamsel headless, idle on the sample registry" "$work/samples0" "$goal_percent"
report "Tamsel window,   idle on the sample registry" "$work/samples1" "$goal_percent"
report "floor: a program that only wakes            " "$work/samples2"
report "a program that wakes for 64,000 instructions " "$work/samples3"
