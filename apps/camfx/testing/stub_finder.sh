#!/bin/sh
# A stand-in person finder for the client's tests. CAMSEG_STUB says how it behaves;
# every start appends a line to CAMSEG_STUB_LOG when that is set.
[ -n "$CAMSEG_STUB_LOG" ] && echo start >>"$CAMSEG_STUB_LOG"
case "$CAMSEG_STUB" in
ready)  # READY, then the mask file for each whole picture until the input ends
    echo "READY 256 256"
    while [ "$(head -c 196608 | wc -c)" -eq 196608 ]; do cat "$CAMSEG_STUB_MASK"; done ;;
err2) echo "ERR 2 the person finder's model isn't installed"; exit 1 ;;
err3) echo "ERR 3 onnx runtime missing"; exit 1 ;;
other) echo "READY 128 128" ;;
silent) exec sleep 1000 ;;
long) printf '%0500d' 0; exec sleep 1000 ;;
deaf) echo "READY 256 256"; exec sleep 1000 ;;
mute) echo "READY 256 256"; head -c 196608 >/dev/null; exec sleep 1000 ;;
esac
