#!/usr/bin/env bash
# A restore of a home of many small files with `tanvo-backup restore` beside `restic
# restore` of the same home, each into an empty folder. The tool makes every restored file
# durable before it says it is done; restic does not, so it is timed with a `sync` after
# it too, and without. Medians of RUNS runs; the page cache is left as it is (both read
# their repository from it alike). Not run in CI.
#
#   ./dev release tanvo-backup
#   ./dev shell apps/tanvo-backup/bench/restore_bench.sh [WORK_DIR] [FILES] [RUNS]
#
# FILES files (100,017 by default) in folders of 100, each of 1 to 20 KiB of random bytes.
set -euo pipefail
prog=restore_bench.sh
top=$(cd "$(dirname "$0")/../../.." && pwd)
work=${1:-/var/tmp/tanvo-restore-bench}
files=${2:-100017}
runs=${3:-3}
tool=${TANVO_BACKUP_TOOL:-$top/build/release/bin/tanvo-backup}
[ -x "$tool" ] || { echo "$prog: build the tool first: ./dev release tanvo-backup" >&2; exit 1; }
command -v restic >/dev/null || { echo "$prog: restic isn't installed" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/home" "$work/config" "$work/state"
mkdir -m 700 "$work/run"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/run/no-bus DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/run/no-bus
export RESTIC_PASSWORD=benchmark-password TANVO_BACKUP_PASSWORD=benchmark-password

echo "$prog: making $files files in $work/home" >&2
python3 - "$work/home" "$files" <<'PY'
import os, random, sys
home, n = sys.argv[1], int(sys.argv[2])
rnd = random.Random(7)
for i in range(n):
    d = os.path.join(home, "d%04d" % (i // 100))
    if i % 100 == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%03d" % (i % 100)), "wb") as f:
        f.write(os.urandom(rnd.randint(1024, 20 * 1024)))
PY
du -sh "$work/home" >&2

"$tool" init "$work/tanvo" >/dev/null
"$tool" backup "$work/tanvo" --home "$work/home" --no-networks >/dev/null
restic init -q --repo "$work/restic" >/dev/null
restic backup -q --repo "$work/restic" "$work/home" >/dev/null

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); echo "$e - $s" | bc; }
ours=() theirs=() theirs_synced=()
for ((i = 0; i < runs; i++)); do
  rm -rf "$work/to"; sync
  ours+=("$(seconds "$tool" restore "$work/tanvo" latest / --to "$work/to")")
  rm -rf "$work/to"; sync
  theirs+=("$(seconds restic restore -q --repo "$work/restic" latest --target "$work/to")")
  rm -rf "$work/to"; sync
  theirs_synced+=("$(seconds sh -c "restic restore -q --repo '$work/restic' latest --target '$work/to' && sync")")
done
a=$(printf '%s\n' "${ours[@]}" | median)
b=$(printf '%s\n' "${theirs[@]}" | median)
c=$(printf '%s\n' "${theirs_synced[@]}" | median)
printf 'tanvo-backup restore %.2f s (runs: %s)\n' "$a" "${ours[*]}"
printf 'restic restore       %.2f s (runs: %s)\n' "$b" "${theirs[*]}"
printf 'restic restore, sync %.2f s (runs: %s)\n' "$c" "${theirs_synced[*]}"
printf 'ours / restic %.2f, / restic with sync %.2f\n' "$(echo "$a / $b" | bc -l)" "$(echo "$a / $c" | bc -l)"
