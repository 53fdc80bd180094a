#!/usr/bin/env bash
# Backs up one deterministic home with the engine, restic and borg (repokey-blake2, lz4),
# median of three runs each with caches dropped: first backup, unchanged second backup,
# backup after edits and renames, full restore (checked with diff -r) and full check.
# Prints wall seconds, CPU seconds, peak memory and repository size. Not run in CI.
#
#   ./dev release backupcore_bench
#   ./dev shell apps/backupcore/bench/compare.sh [WORK_DIR] [SCALE]
#
# SCALE 1.0 is a home of about 4 GiB; restic and borg are skipped when not installed.
set -euo pipefail
prog=compare.sh
top=$(cd "$(dirname "$0")/../../.." && pwd)
work=${1:-/tmp/backupcore-bench}
scale=${2:-1.0}
driver=${BACKUPCORE_BENCH:-$top/build/release/bench/backupcore_bench}
export TANVO_BACKUP_PASSWORD=benchmark-password RESTIC_PASSWORD=benchmark-password BORG_PASSPHRASE=benchmark-password
[ -x "$driver" ] || { echo "$prog: build the driver first: ./dev release backupcore_bench" >&2; exit 1; }

drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || true; }

# measure NAME CMD... → appends "NAME wall cpu peak_kib" to $work/runs (the command's
# own resource use, read with wait4).
measure() {
  local name=$1; shift
  drop_caches
  python3 - "$name" "$work/runs" "$@" <<'PY' || { echo "$prog: $1 failed" >&2; return 1; }
import os, subprocess, sys, time
name, runs, argv = sys.argv[1], sys.argv[2], sys.argv[3:]
start = time.monotonic()
child = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
_, status, use = os.wait4(child.pid, 0)
wall = time.monotonic() - start
with open(runs, "a") as f:
    f.write(f"{name} {wall:.3f} {use.ru_utime + use.ru_stime:.3f} {use.ru_maxrss}\n")
sys.exit(0 if os.waitstatus_to_exitcode(status) == 0 else 1)
PY
}

tools=(tanvo)
command -v restic >/dev/null && tools+=(restic) || echo "$prog: restic isn't installed; left out" >&2
command -v borg >/dev/null && tools+=(borg) || echo "$prog: borg isn't installed; left out" >&2

rm -rf "$work"; mkdir -p "$work"
: >"$work/runs"
"$driver" make-home "$work/home" "$scale"
cp -a "$work/home" "$work/home-pristine"

run_tool() {
  local tool=$1 repo=$2 step=$3
  case "$tool:$step" in
    tanvo:init) "$driver" init "$repo" ;;
    tanvo:backup) "$driver" backup "$repo" "$work/home" ;;
    tanvo:restore) "$driver" restore "$repo" "$work/restored" ;;
    tanvo:check) "$driver" check "$repo" ;;
    restic:init) restic -q -r "$repo" init ;;
    restic:backup) restic -q -r "$repo" backup "$work/home" ;;
    restic:restore) restic -q -r "$repo" restore latest --target "$work/restored" ;;
    restic:check) restic -q -r "$repo" check --read-data ;;
    borg:init) borg init -e repokey-blake2 "$repo" ;;
    borg:backup) (cd "$work" && borg create --compression lz4 "$repo::{now:%Y-%m-%dT%H:%M:%S.%f}" home) ;;
    borg:restore) mkdir -p "$work/restored" && (cd "$work/restored" && borg extract "$repo::$(borg list --last 1 --short "$repo")") ;;
    borg:check) borg check --verify-data "$repo" ;;
  esac
}

export -f run_tool
export work driver

restored_home() {
  case $1 in
    tanvo) echo "$work/restored" ;;
    restic) echo "$work/restored$work/home" ;;
    borg) echo "$work/restored/home" ;;
  esac
}

for run in 1 2 3; do
  for tool in "${tools[@]}"; do
    repo="$work/repo-$tool"
    rm -rf "$repo" "$work/home" "$work/restored"
    cp -a "$work/home-pristine" "$work/home"
    run_tool "$tool" "$repo" init >/dev/null
    measure "$tool:first" bash -c 'run_tool "$@"' _ "$tool" "$repo" backup
    measure "$tool:unchanged" bash -c 'run_tool "$@"' _ "$tool" "$repo" backup
    "$driver" edit "$work/home"
    measure "$tool:edited" bash -c 'run_tool "$@"' _ "$tool" "$repo" backup
    measure "$tool:restore" bash -c 'run_tool "$@"' _ "$tool" "$repo" restore
    diff -r "$work/home" "$(restored_home "$tool")" >/dev/null || { echo "$prog: $tool's restore differs" >&2; exit 1; }
    measure "$tool:check" bash -c 'run_tool "$@"' _ "$tool" "$repo" check
    echo "$tool:size $(du -sb "$repo" | cut -f1)" >>"$work/sizes"
  done
done

echo "step                wall s   cpu s   peak MiB"
awk '{ k=$1; n[k]++; w[k,n[k]]=$2; c[k,n[k]]=$3; m[k,n[k]]=$4; order[k]=NR }
     function med(a, k, cnt,   i, j, t, v) { for (i=1;i<=cnt;i++) v[i]=a[k,i];
       for (i=1;i<=cnt;i++) for (j=i+1;j<=cnt;j++) if (v[j]<v[i]) { t=v[i]; v[i]=v[j]; v[j]=t }
       return v[int((cnt+1)/2)] }
     END { for (k in n) printf "%-18s %8.2f %7.2f %10.1f\n", k, med(w,k,n[k]), med(c,k,n[k]), med(m,k,n[k])/1024 }' \
  "$work/runs" | sort
awk '{ s[$1] = $2 } END { for (k in s) printf "%-18s %10.1f MiB\n", k, s[k] / 1048576 }' "$work/sizes" | sort
