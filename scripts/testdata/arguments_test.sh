#!/usr/bin/env bash
# The scripts that take a time refuse one that is not a whole number of
# seconds before they build or run anything: what was wrong, then the usage,
# on standard error, and status 2.
# Usage: arguments_test.sh
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0

# Each case: the script and its arguments, then the first line it must print
# on standard error.
cases=(
  "fuzz.sh abc|fuzz: SECONDS must be a whole number of seconds, not \"abc\""
  "fuzz.sh 0|fuzz: SECONDS must be a whole number of seconds, not \"0\""
  "fuzz.sh -5|fuzz: SECONDS must be a whole number of seconds, not \"-5\""
  "idle_cpu.sh $work abc|idle_cpu: SECONDS must be a whole number of seconds, not \"abc\""
  "idle_cpu.sh $work 1.5|idle_cpu: SECONDS must be a whole number of seconds, not \"1.5\""
)
for case in "${cases[@]}"; do
  IFS='|' read -r command want_err <<<"$case"
  read -r -a words <<<"$command"
  got_status=0
  # A script that goes on would build or run for minutes: a few seconds are
  # enough for a refusal.
  timeout 20 bash "$root/scripts/${words[0]}" "${words[@]:1}" >"$work/out" 2>"$work/err" ||
    got_status=$?
  if [ "$got_status" != 2 ] || [ "$(head -n1 "$work/err")" != "$want_err" ] ||
     ! sed -n 2p "$work/err" | grep -q "^usage: scripts/${words[0]} " || [ -s "$work/out" ]; then
    printf 'FAIL: %s\n  status %s (want 2)\n  stdout: %s\n  stderr: %s\n  (want first: %s)\n' \
      "$command" "$got_status" "$(head -c 300 "$work/out")" "$(head -c 300 "$work/err")" "$want_err"
    status=1
  fi
done
exit "$status"
