#!/usr/bin/env bash
# The program and the plug-in as the bundle ships them carry none of the test
# hooks of their test builds, and the plug-in exports DornPluginMain alone.
# Usage: shipped_binaries_test.sh PROGRAM PLUGIN
set -euo pipefail
program="$1"
plugin="$2"
hooks='brackwell_test::|tamsel_test::|AllocationReset|FailAllocations|AllocationSizes|ReleasePictureCaches'
status=0
for binary in "$program" "$plugin"; do
  # A stripped binary lists nothing: the hooks cannot be looked for there.
  symbols=$(nm -C "$binary" 2>/dev/null || true)
  if ! grep -q . <<<"$symbols"; then
    printf 'no symbols in %s: cannot look for test hooks\n' "$binary"
    status=1
    continue
  fi
  found=$(grep -E "$hooks" <<<"$symbols" || true)
  if [ -n "$found" ]; then
    printf 'test hooks in %s:\n%s\n' "$binary" "$found"
    status=1
  fi
done
exports=$(nm -D --defined-only "$plugin" | awk '{print $NF}')
if [ "$exports" != "DornPluginMain" ]; then
  printf '%s exports:\n%s\n' "$plugin" "$exports"
  status=1
fi
exit "$status"
