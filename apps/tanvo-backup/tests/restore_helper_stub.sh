#!/bin/sh
# A stand-in for tanvo-restore-apps started through TANVO_RESTORE_HELPER: it keeps the
# plan it was given, its path and the restore marker beside it, waits until the test has read the
# lines printed so far (when STUB_GO names a file), then reports like the real helper, or
# ends with STUB_STATUS as a dismissed password request would (STUB_REPORT: the report to give).
[ "$#" -eq 1 ] || { echo "usage: tanvo-restore-apps <plan.json>" >&2; exit 2; }
cp "$1" "$STUB_DIR/plan.json"
cat "$(dirname "$1")/tanvo-restoring" > "$STUB_DIR/marker" 2>/dev/null
echo "$1" > "$STUB_DIR/plan-path"
echo "helper ran" >&2
if [ -n "$STUB_GO" ]; then
  i=0
  while [ ! -e "$STUB_GO" ]; do i=$((i+1)); [ $i -gt 400 ] && exit 3; sleep 0.05; done
fi
if [ -n "$STUB_STATUS" ]; then exit "$STUB_STATUS"; fi
echo "step Getting ready"
echo "progress 10"
echo "step Installing apps (1 of 2)"
if [ -n "$STUB_REPORT" ]; then echo "report $STUB_REPORT"; exit 0; fi
echo 'report {"installed":["gimp"],"already":["vim"],"unavailable":["old-a","old-b"],"failed":[],"sources_added":["vendor.list"]}'
exit 0
