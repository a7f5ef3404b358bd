#!/usr/bin/env bash
# Builds everything and runs every test. With --sanitize, builds and runs them
# again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
run_suite() {
  local dir="$1"
  shift
  bash "$root/scripts/build.sh" "$dir" "$@"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$(nproc)"
}
run_suite "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "${1:-}" = "--sanitize" ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_suite "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DTAMSEL_SANITIZE=ON
fi
