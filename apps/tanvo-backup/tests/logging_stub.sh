#!/bin/sh
# flatpak and dpkg as restore-all runs them: each call logged, one word a line.
name=$(basename "$0")
{ echo "$name"; for a in "$@"; do echo "  $a"; done; } >> "$STUB_DIR/calls.log"
if [ "$name" = dpkg ]; then echo " amd64 "; fi
exit 0
