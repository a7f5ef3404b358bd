#!/usr/bin/env bash
# registry_probe as a user runs it: its usage, the arguments it refuses (what
# was wrong, then the usage), and the plug-in path it prints, normalised, for
# each way of naming the plug-in.
# Usage: registry_probe_test.sh PROBE PLUGIN
set -euo pipefail
probe="$1"
plugin="$(realpath "$2")"
bin="$(dirname "$probe")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unset PLATFORM_IOREGISTRY_FILE
usage='usage: [PLATFORM_IOREGISTRY_FILE=REGISTRY] registry_probe [PLUGIN]'

# Each case: how to run the probe (evaluated in $work), the exit status, the
# first line on standard output and the first line on standard error. A
# refusal (status 2) prints the usage on standard error after that line.
cases=(
  "\"\$probe\" --help|0|$usage|"
  "\"\$probe\" --bogus|2||registry_probe: unknown option \"--bogus\""
  "\"\$probe\" ''|2||registry_probe: the PLUGIN path is empty"
  "\"\$probe\" \"\$plugin\" extra|2||registry_probe: 2 arguments, but it takes one PLUGIN at most"
  "\"\$probe\"|0|Loaded $plugin|"
  "PATH=\"\$bin:\$PATH\" registry_probe|0|Loaded $plugin|"
  "\"\$probe\" \"\$bin/../Tamsel.app/Contents/PlugIns/./Brackwell.so\"|0|Loaded $plugin|"
  "cp \"\$plugin\" copy.so && \"\$probe\" copy.so|0|Loaded $work/copy.so|"
  "\"\$probe\" missing.so|1||missing.so"
)
status=0
for case in "${cases[@]}"; do
  IFS='|' read -r command want_status want_out want_err <<<"$case"
  got_status=0
  (cd "$work" && eval "$command") >"$work/out" 2>"$work/err" || got_status=$?
  got_out="$(head -n1 "$work/out")"
  got_err="$(head -n1 "$work/err")"
  usage_after="$(sed -n 2p "$work/err")"
  if [ "$got_status" != "$want_status" ] || [ "$got_out" != "$want_out" ] ||
     [[ "$got_err" != *"$want_err"* ]] || { [ -z "$want_err" ] && [ -s "$work/err" ]; } ||
     { [ "$want_status" = 2 ] && [ "$usage_after" != "$usage" ]; }; then
    printf 'FAIL: %s\n  status %s (want %s)\n  stdout: %s\n  (want %s)\n  stderr: %s\n  (want %s)\n' \
      "$command" "$got_status" "$want_status" "$got_out" "$want_out" "$(cat "$work/err")" "$want_err"
    status=1
  fi
done
# The default run shows what the sample registry holds.
"$probe" >"$work/out"
grep -q '^nvAccelerator nodes: 1$' "$work/out" || { echo "FAIL: default run:"; cat "$work/out"; status=1; }
exit "$status"
