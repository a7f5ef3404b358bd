#!/usr/bin/env bash
# Runs the built program as a user does, with the headless front end: on the
# sample registry (the web driver) until Cmd+Q after the first refresh, with
# and without arguments; then on a registry without an NVIDIA accelerator,
# whose statistics change while it runs, and which hostile files replace.
# Checks what the window shows, the fault lines and the exit status.
# Usage: headless_run_test.sh PROGRAM TESTDATA_DIR
set -uo pipefail

program="$1"
testdata="$2"
work="$(mktemp -d)"
program_pid=""

cleanup() {
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then kill "$program_pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "headless_run_test: $*" >&2
  for f in out err; do
    if [ -s "$work/$f" ]; then
      echo "--- the program's standard ${f/err/error}:" >&2
      cat "$work/$f" >&2
    fi
  done
  exit 1
}

# What the program reads from its environment, set here, whatever the caller has.
export PLATFORM_FRONTEND=headless
unset PLATFORM_IOREGISTRY_FILE DISPLAY

menus='  menu FileMenu "&Ablage"
    item FileQuit "Beenden" Cmd+Q
  menu EditMenu "&Bearbeiten"
    item EditUndo "&Rückgängig" Cmd+Z
    separator
    item EditCut "&Ausschneiden" Cmd+X
    item EditCopy "&Kopieren" Cmd+C
    item EditPaste "&Einfügen" Cmd+V
    item EditClear "&Löschen"
    separator
    item EditSelectAll "&Alles auswählen" Cmd+A
end'

# The sample registry: NVIDIA's web driver and its picture, figures from its
# statistics (370000000 / 10^9; 1610612736 free and 536870912 used bytes).
sample_window='window "Tamsel" 594x181
  label Driver "Driver:              com.nvidia.web.GeForceWeb"
  label Metaldriver "Metal Driver: GeForceMTLDriverWeb"
  label VRAM "VRAM: 2048 MB"
  label VRAM_free "VRAM free: 1536 MB"
  label GPUload "GPU load: 37%"
  label Label1 "by tovan"
  canvas Canvas1 "Install-proprietary-NVIDIA-driver-on-Kali-Linux-blackMORE-Ops.jpeg"
'"$menus"

# Runs the program with its standard input from the command `feed`; expects
# status 0, nothing on standard error and `expected` as its whole output.
expect_run() {
  local what="$1" feed="$2" expected="$3"
  shift 3
  : >"$work/out"  # the feed must not see the last run's window
  bash -c "$feed" | timeout 30 "$program" "$@" >"$work/out" 2>"$work/err"
  local status=$?
  [ "$status" -eq 0 ] || fail "$what: the program ended with status $status"
  [ ! -s "$work/err" ] || fail "$what: the program wrote to standard error"
  [ "$(cat "$work/out")" = "$expected" ] || fail "$what: the window is not as expected:
$expected"
  echo "headless_run_test: $what: ok"
}

# Cmd+Q once the output shows the refreshed window (its last line, "end"), or
# after 10 s, when the output check then fails.
quit_after_window="for _ in \$(seq 100); do grep -qx end '$work/out' && break; sleep 0.1; done
echo Cmd+Q"
expect_run "sample registry, Cmd+Q after the first refresh" "$quit_after_window" \
  "$sample_window"
expect_run "arguments change nothing" "$quit_after_window" "$sample_window" \
  --registry /nonexistent -psn_0_12345 extra
expect_run "closed standard input quits" "true" "$sample_window"

# A registry without an nvAccelerator: the design texts and the logo stay, the
# figures come from the Intel accelerator; then its statistics change on disk.
cp "$testdata/registry_without_nvidia.plist" "$work/registry.plist"
export PLATFORM_IOREGISTRY_FILE="$work/registry.plist"
intel_window='window "Tamsel" 594x181
  label Driver "Driver: "
  label Metaldriver "Metal Driver: "
  label VRAM "VRAM: 1024 MB"
  label VRAM_free "VRAM free: 768 MB"
  label GPUload "GPU load: 12%"
  label Label1 "by tovan"
  canvas Canvas1 "knowledge_graph_logo.png"
'"$menus"

mkfifo "$work/input"
# The last run's window must not be taken for this one's: the program's own
# redirection truncates the output only once the input below is open.
: >"$work/out"
# At most 30 s, so that a program that does not quit cannot hold the test.
timeout 30 "$program" <"$work/input" >"$work/out" 2>"$work/err" &
program_pid=$!
exec 3>"$work/input"

# Waits until the output has the line `$1`.
wait_for() {
  for _ in $(seq 100); do
    grep -qxF -- "$1" "$work/out" && return 0
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended while waiting for: $1"
    sleep 0.1
  done
  fail "no \"$1\" within 10 s"
}

wait_for "end"
[ "$(cat "$work/out")" = "$intel_window" ] || fail "no nvAccelerator: the window is not as expected:
$intel_window"
echo "headless_run_test: registry without nvAccelerator: ok"

# New figures on disk reach the window with the next refresh.
sed 's/<integer>120000000</<integer>800000000</; s/<integer>805306368</<integer>536870912</' \
  "$work/registry.plist" >"$work/registry.new"
mv "$work/registry.new" "$work/registry.plist"
wait_for '  label GPUload "GPU load: 80%"'
refreshed_window="$(sed 's/"VRAM: 1024 MB"/"VRAM: 768 MB"/; s/"VRAM free: 768 MB"/"VRAM free: 512 MB"/;
  s/"GPU load: 12%"/"GPU load: 80%"/' <<<"$intel_window")"
[ "$(cat "$work/out")" = "$intel_window
$refreshed_window" ] || fail "refresh: the window is not as expected:
$refreshed_window"
echo "headless_run_test: refresh from the changed registry: ok"

# Hostile files replace the registry while the program runs: each costs one
# line on standard error and an empty registry (the labels keep their texts);
# the next good file shows at the next refresh.
# Writes a binary property list of the objects given (printf escapes), object
# 0 on top, with one-byte offsets and references.
byte() { printf "$(printf '\\x%02x' "$1")"; }
write_bplist() {
  local file="$1" object at=8 offsets=()
  shift
  {
    printf 'bplist00'
    for object in "$@"; do
      offsets+=("$at")
      at=$((at + $(printf "$object" | wc -c)))
      printf "$object"
    done
    for object in "${offsets[@]}"; do byte "$object"; done
    printf '\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00'
    byte "$#"
    printf '\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
    byte "$at"
  } >"$file"
}
# A UTF-16 key holding U+0000, which the I/O Kit API's C strings cannot carry.
write_bplist "$work/zero_key.plist" '\xd1\x01\x02' '\x62\x00\x61\x00\x00' '\x09'
# One entry dictionary standing for two children, which would let a small file
# make entries without end.
write_bplist "$work/shared_entry.plist" '\xd1\x01\x02' '\x5f\x10\x17IORegistryEntryChildren' \
  '\xa2\x03\x03' '\xd1\x04\x05' '\x5dIOObjectClass' '\x51C'
faults=("a dictionary key holds the character U+0000" "a dictionary (object 3) is reached from two places"
  "too large: 1610612736 bytes")
for n in 0 1 2; do
  case $n in
    0) cp "$work/zero_key.plist" "$work/registry.new" ;;
    1) cp "$work/shared_entry.plist" "$work/registry.new" ;;
    2) truncate -s 1536M "$work/registry.new" ;;  # sparse: costs no disk
  esac
  mv "$work/registry.new" "$work/registry.plist"
  for _ in $(seq 100); do
    [ "$(grep -c . "$work/err")" -gt "$n" ] && break
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended after a hostile file"
    sleep 0.1
  done
  line="$(sed -n "$((n + 1))p" "$work/err")"
  [[ "$line" == "IOKit: registry file $work/registry.plist: "*"${faults[n]}"*"; the registry is empty" ]] ||
    fail "hostile file $n: no fault line \"${faults[n]}\""
done
sed 's/<integer>120000000</<integer>500000000</' "$testdata/registry_without_nvidia.plist" \
  >"$work/registry.new"
mv "$work/registry.new" "$work/registry.plist"
wait_for '  label GPUload "GPU load: 50%"'
[ "$(grep -c . "$work/err")" -eq 3 ] || fail "more than one line per hostile file"
# Between the hostile files the window was not drawn again: the labels kept
# the figures shown before them.
good_window="$(sed 's/"GPU load: 12%"/"GPU load: 50%"/' <<<"$intel_window")"
[ "$(cat "$work/out")" = "$intel_window
$refreshed_window
$good_window" ] || fail "hostile files: the window is not as expected:
$good_window"
: >"$work/err"
echo "headless_run_test: hostile registry files: one line each, then the next good one shows"

echo "Cmd+Q" >&3
exec 3>&-
wait "$program_pid"
status=$?
program_pid=""
[ "$status" -ne 124 ] || fail "the program did not end after Cmd+Q"
[ "$status" -eq 0 ] || fail "the program ended with status $status"
[ ! -s "$work/err" ] || fail "the program wrote to standard error"
echo "headless_run_test: Cmd+Q: the program quit with status 0"
