#!/usr/bin/env bash
# Builds the bundle and runs what it has to show: the plug-in loaded into the
# framework's host, with what it registered.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec "$root/build/bin/registry_probe" "$@"
