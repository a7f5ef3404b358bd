#!/usr/bin/env bash
# Builds the registry file fuzz target (clang, libFuzzer, ASan and UBSan, for
# i386) and runs it for SECONDS (default 60) from the seed corpus. New inputs
# gather in build-fuzz/corpus; a crash leaves its input in build-fuzz/.
# Inputs go up to 1 MiB; one that takes more than 2 s, or makes the process
# hold more than 1 GiB (or ask for that much at once), counts as a crash.
# The set-up and build lines go to standard error, as scripts/build.sh's do.
# Usage: scripts/fuzz.sh [SECONDS] [extra libFuzzer flags]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
# libFuzzer reads a time that is not a number as 0: no limit at all.
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || {
  echo "fuzz: SECONDS must be a whole number of seconds, not \"$seconds\"" >&2
  echo "usage: scripts/fuzz.sh [SECONDS] [extra libFuzzer flags] (SECONDS: 60 by default)" >&2
  exit 2
}
shift || true
dir="$root/build-fuzz"
{
  bash "$root/scripts/setup.sh"
  mkdir -p "$dir"
  cmake -S "$root" -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSEL_FUZZ=ON \
    "-DTAMSEL_SUBDIRS=platform/CoreFoundation;platform/IOKit" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; exit 1; }
  cmake --build "$dir" -j"$(nproc)" --target registry_file_fuzz
} >&2

# The seeds: hand-made edge files and the sample registry, in XML and binary.
seeds="$dir/seeds"
rm -rf "$seeds"
mkdir -p "$seeds" "$dir/corpus"
cp "$root"/platform/IOKit/fuzz_seeds/* "$root/platform/IOKit/sample_registry.plist" "$seeds/"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log="$dir/fuzz.log"
cd "$dir"
# Fault lines of refused inputs go to the log with libFuzzer's own report.
if ! ./bin/registry_file_fuzz -max_total_time="$seconds" -max_len=1048576 -timeout=2 \
  -rss_limit_mb=1024 -malloc_limit_mb=1024 \
  -dict="$root/platform/IOKit/registry_file_fuzz.dict" -print_final_stats=1 \
  "$@" "$dir/corpus" "$seeds" >"$log" 2>&1; then
  grep -v '^IOKit: registry file' "$log" | tail -n 80
  echo "fuzz: registry_file_fuzz failed; the full log is $log" >&2
  exit 1
fi
grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
