#!/usr/bin/env bash
# Builds the Release bundle and measures what a refresh costs:
# - instructions per run of Timer1's Action in the real program (callgrind),
#   on the sample registry and on one 100 times its size with the accelerator
#   near the start and near the end (median of several refreshes each);
# - the statistics through the host against the direct platform calls
#   (brackwell_bench, medians of repeated runs);
# - loading a registry file just under the 64 MiB limit, as XML and as a
#   binary property list: wall time and peak memory of each load in its own
#   process (registry_load_bench, median of BENCH_LOAD_RUNS runs, default 5),
#   beside `xmllint --stream --noout` on the same XML file; then each file
#   shape that costs the loader most (registry_shapes), loaded once and its
#   properties walked, with its time, peak and whether it was refused.
# Prints each figure beside its target; a figure over its target does not fail
# the script; a figure that could not be measured does, and so does a refusal
# of the realistic dump. A refused file is printed with its fault line.
# Usage: scripts/bench.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-release}"
refreshes="${BENCH_REFRESHES:-6}"

bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release
program="$build/Tamsel.app/Contents/MacOS/Tamsel"
sample="$root/platform/IOKit/sample_registry.plist"
work="$build/bench"
rm -rf "$work"
mkdir -p "$work"
"$build/bin/registry_scale" "$sample" "$work/large_start.plist" 100 first
"$build/bin/registry_scale" "$sample" "$work/large_end.plist" 100 last

# Runs the program headless under callgrind on registry $2, with a profile
# dumped after each Timer1_Action, until $refreshes + 1 refreshes have run.
measure() {
  local name="$1" registry="$2" dir="$work/$1"
  mkdir -p "$dir"
  (
    for _ in $(seq 1200); do
      [ "$(find "$dir" -name 'cg.out.*' | wc -l)" -gt "$refreshes" ] && break
      sleep 0.1
    done
    echo "Cmd+Q"
  ) | PLATFORM_FRONTEND=headless PLATFORM_IOREGISTRY_FILE="$registry" \
    valgrind --tool=callgrind --dump-instr=no --compress-strings=no --compress-pos=no \
      --dump-after='Window1_Timer1_Action*' --callgrind-out-file="$dir/cg.out" \
      "$program" >"$dir/stdout" 2>"$dir/valgrind.log"
}

# The inclusive instructions of Timer1_Action in each dump, the first (cold)
# refresh left out; prints their median, or "none".
median_refresh() {
  local dir="$work/$1" i=2
  while [ -f "$dir/cg.out.$i" ]; do
    awk '/^cfn=.*Window1_Timer1_Action/ { call = 1; next }
         call && /^calls=/ { cost = 1; next }
         cost { sum += $2; call = 0; cost = 0 }
         END { if (sum > 0) print sum }' "$dir/cg.out.$i"
    i=$((i + 1))
  done | sort -n | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "none"; exit }
    print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

measure sample "$sample" &
measure large_start "$work/large_start.plist" &
measure large_end "$work/large_end.plist" &
wait

small="$(median_refresh sample)"
status=0
[[ "$small" =~ ^[0-9]+$ ]] || status=1
echo "Instructions per refresh (Timer1_Action under callgrind, median of $refreshes refreshes):"
printf '  sample registry:                            %8s  (target: at most 100000)\n' "$small"
for run in large_start large_end; do
  figure="$(median_refresh "$run")"
  ratio="n/a"
  [[ "$figure" =~ ^[0-9]+$ ]] || status=1
  if [[ "$small" =~ ^[0-9]+$ && "$figure" =~ ^[0-9]+$ ]]; then
    ratio="$(awk -v a="$figure" -v b="$small" 'BEGIN { printf "%.2f", a / b }')"
  fi
  where="start"
  [ "$run" = large_end ] && where="end  "
  printf '  100x registry, accelerator near the %s:  %8s  %sx the sample (target: at most 1.25x)\n' \
    "$where" "$figure" "$ratio"
done

echo "Statistics through the host against the direct platform calls:"
"$build/bin/brackwell_bench" --benchmark_filter='^Statistics' --benchmark_color=false \
  --benchmark_min_time="${BENCH_MIN_TIME:-0.1}"
if [ "$status" -ne 0 ]; then
  echo "bench: a refresh was not measured; see $work/*/valgrind.log" >&2
fi

limit=$((64 << 20))  # kMaxRegistryFileBytes
mkdir -p "$work/shapes"
"$build/bin/registry_shapes" "$work/shapes" >"$work/shapes.txt"
"$build/bin/registry_scale" "$sample" "$work/limit.plist" --bytes "$limit" last
"$build/bin/registry_scale" "$sample" "$work/limit.bplist" --bytes "$limit" last --binary
"$build/bin/registry_load_bench" --runs "${BENCH_LOAD_RUNS:-5}" \
  "$work/limit.plist" "$work/limit.bplist" "$work/shapes.txt" || status=1
exit "$status"
