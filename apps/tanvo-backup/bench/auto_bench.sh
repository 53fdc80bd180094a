#!/usr/bin/env bash
# An unchanged scheduled backup (`tanvo-backup auto --now`) beside `restic backup` of the
# same unchanged home, and beside the metadata floor (find printing size, times and inode
# of every entry, which any backup must at least look at), in one run. The tool's time is
# split into the walk, the documents (install manifest, keyring, connections) and the
# finish (last packs, index and record). Not run in CI.
#
#   ./dev release tanvo-backup
#   ./dev shell apps/tanvo-backup/bench/auto_bench.sh [WORK_DIR] [SIZE_MIB] [RUNS]
#
# SIZE_MIB of home (4096 by default): a third in many small files copied from
# /usr/share, the rest in random files of 1 to 8 MiB. RUNS timed runs each, medians shown.
set -euo pipefail
prog=auto_bench.sh
top=$(cd "$(dirname "$0")/../../.." && pwd)
work=${1:-/var/tmp/tanvo-auto-bench}
size=${2:-4096}
runs=${3:-3}
tool=${TANVO_BACKUP_TOOL:-$top/build/release/bin/tanvo-backup}
[ -x "$tool" ] || { echo "$prog: build the tool first: ./dev release tanvo-backup" >&2; exit 1; }

if [ -z "${AUTO_BENCH_INSIDE:-}" ]; then
  # A private session bus with the keyring on it for everything below.
  exec env AUTO_BENCH_INSIDE=1 dbus-run-session -- "$0" "$@"
fi

rm -rf "$work"
mkdir -p "$work/home" "$work/dest" "$work/config" "$work/state" "$work/data" "$work/root/proc/self" "$work/root/dev"
mkdir -m 700 "$work/run"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data
export XDG_RUNTIME_DIR=$work/run DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/run/no-system-bus
export TANVO_BACKUP_TIMES=$work/times RESTIC_PASSWORD=benchmark-password

echo "$prog: making a home of $size MiB in $work/home" >&2
small=$((size / 3))
copied=0
for d in /usr/share/doc /usr/share/locale /usr/share/man /usr/share/icons /usr/share/zoneinfo; do
  [ "$copied" -ge "$small" ] && break
  cp -r "$d" "$work/home/$(basename "$d")" 2>/dev/null || true
  copied=$(( $(du -sm "$work/home" | cut -f1) ))
done
i=0
while [ "$(du -sm "$work/home" | cut -f1)" -lt "$size" ]; do
  mkdir -p "$work/home/Data/$((i / 50))"
  head -c $(( (1 + i % 8) * 1048576 )) /dev/urandom > "$work/home/Data/$((i / 50))/file-$i.bin"
  i=$((i + 1))
done
files=$(find "$work/home" -type f | wc -l)

printf pw | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
TANVO_BACKUP_PASSWORD=benchmark-password "$tool" init "$work/dest" >/dev/null
# The destination counts as a disk of its own.
printf '20 1 8:1 / / rw - ext4 /dev/sda2 rw\n21 1 8:2 / %s rw - ext4 /dev/sdz1 rw\n' "$work/dest" \
  > "$work/root/proc/self/mountinfo"
: > "$work/root/dev/sdz1"
printf '%s\n' benchmark-password |
  TANVO_SYSTEM_ROOT=$work/root "$tool" --password-stdin remember "$work/dest" >/dev/null
restic -q -r "$work/restic" --cache-dir "$work/restic-cache" init >/dev/null

# The first backups, then RUNS unchanged ones of each side, alternating.
"$tool" auto --now
restic -q -r "$work/restic" --cache-dir "$work/restic-cache" backup "$work/home" >/dev/null
: > "$work/times"
seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); echo "$e - $s" | bc -l; }
tanvo=() restic_s=() floor=()
for ((r = 0; r < runs; r++)); do
  tanvo+=("$(seconds "$tool" auto --now)")
  restic_s+=("$(seconds restic -q -r "$work/restic" --cache-dir "$work/restic-cache" backup "$work/home")")
  floor+=("$(seconds find "$work/home" -printf '%s %T@ %C@ %i\n')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mt=$(median "${tanvo[@]}") mr=$(median "${restic_s[@]}") mf=$(median "${floor[@]}")
col() { awk -v c="$1" '{ print $c }' "$work/times" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "Unchanged home of $size MiB, $files files; medians of $runs runs, wall seconds:"
printf '  tanvo   %8.3f  tanvo-backup auto --now: opens with the machine key from the keyring, gathers the documents, walks the home against the last backup, writes a snapshot\n' "$mt"
printf '            walk %.3f, documents %.3f, index and record %.3f\n' "$(col 4)" "$(col 2)" "$(col 6)"
printf '  restic  %8.3f  restic backup: walks the home against its last snapshot, writes a snapshot\n' "$mr"
printf '  floor   %8.3f  find -printf size, times and inode of every entry\n' "$mf"
printf 'Ratios: tanvo/restic %.2f, tanvo/floor %.2f, restic/floor %.2f\n' \
  "$(echo "$mt / $mr" | bc -l)" "$(echo "$mt / $mf" | bc -l)" "$(echo "$mr / $mf" | bc -l)"
