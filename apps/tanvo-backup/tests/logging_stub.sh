#!/bin/sh
# flatpak, dpkg and dpkg-query as restore-all runs them: each call logged, one word a line.
# "flatpak list" prints STUB_FLATPAKS and dpkg-query STUB_PACKAGES (one entry a line).
name=$(basename "$0")
{ echo "$name"; for a in "$@"; do echo "  $a"; done; } >> "$STUB_DIR/calls.log"
if [ "$name" = dpkg ]; then echo " amd64 "; fi
if [ "$name" = dpkg-query ] && [ -n "$STUB_PACKAGES" ]; then printf '%s\n' "$STUB_PACKAGES"; fi
if [ "$name" = flatpak ] && [ "$1" = list ] && [ -n "$STUB_FLATPAKS" ]; then printf '%s\n' "$STUB_FLATPAKS"; fi
exit 0
