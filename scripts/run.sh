#!/usr/bin/env bash
# Builds the bundle and runs the program, Tamsel: a real window where an X
# display is present, else its window printed as text (Cmd+Q on standard
# input quits).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec "$root/build/Tamsel.app/Contents/MacOS/Tamsel" "$@"
