#!/usr/bin/env bash
# Sets the machine up if needed, then configures and builds into a folder.
# Everything it prints goes to standard error, so that the scripts that build
# first leave standard output to the program they run.
# Usage: scripts/build.sh BUILD_DIR [extra cmake arguments]
set -euo pipefail
exec >&2
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"
shift
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$dir" "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j"$(nproc)"
