#!/usr/bin/env bash
# A backup's peak memory on large files: the engine's first backup of COUNT random files
# of MIB MiB each at its default budget and at the budgets asked, on one thread and on
# THREADS, beside restic's first backup of the same files on one thread and on THREADS
# (GOMAXPROCS). Per run: wall and CPU seconds and the peak resident memory the kernel
# reports (wait4); then each engine run's peak against its budget + 64 MiB, and against
# restic's peak on one thread + 50 %. Both sides are release builds; not run in CI.
#
#   ./dev release backupcore_bench
#   ./dev shell apps/backupcore/bench/memory.sh [WORK_DIR] [COUNT] [MIB] [THREADS] [BUDGETS]
#
# Defaults: 16 files of 128 MiB, THREADS the cores, BUDGETS "64 256 1024" (MiB) besides
# the default. restic is left out when it isn't installed.
set -euo pipefail
prog=memory.sh
top=$(cd "$(dirname "$0")/../../.." && pwd)
work=${1:-/var/tmp/backupcore-memory}
count=${2:-16}
mib=${3:-128}
threads=${4:-$(nproc)}
budgets=${5:-64 256 1024}
driver=${BACKUPCORE_BENCH:-$top/build/release/bench/backupcore_bench}
measured=$top/apps/backupcore/bench/measured.py
export TANVO_BACKUP_PASSWORD=benchmark-password RESTIC_PASSWORD=benchmark-password
[ -x "$driver" ] || { echo "$prog: build the driver first: ./dev release backupcore_bench" >&2; exit 1; }

# Each run: "side budget threads", budget "default" for the engine's own, "-" for restic.
runs_wanted=()
for t in 1 "$threads"; do
  for b in default $budgets; do runs_wanted+=("tanvo $b $t"); done
  command -v restic >/dev/null && runs_wanted+=("restic - $t")
done
command -v restic >/dev/null || echo "$prog: restic isn't installed; left out" >&2

rm -rf "$work"
mkdir -p "$work"
: >"$work/runs"
"$driver" make-large "$work/home" "$count" "$mib"
echo "the files: $count of $mib MiB, random; $threads threads besides one"

for want in "${runs_wanted[@]}"; do
  read -r side budget t <<<"$want"
  name="$side:$budget:$t"
  repo="$work/repo-$side-$budget-$t"
  rm -rf "$repo" "$work/restic-cache"
  sync; echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || true
  case $side in
    tanvo)
      "$driver" init "$repo"
      if [ "$budget" = default ]; then
        TANVO_BACKUP_THREADS=$t python3 "$measured" "$name" first "$work/runs" "$repo" "$driver" backup "$repo" "$work/home" >/dev/null
      else
        TANVO_BACKUP_THREADS=$t TANVO_BACKUP_MEMORY=$budget \
          python3 "$measured" "$name" first "$work/runs" "$repo" "$driver" backup "$repo" "$work/home" >/dev/null
      fi ;;
    restic)
      restic -q -r "$repo" --cache-dir "$work/restic-cache" init >/dev/null
      GOMAXPROCS=$t python3 "$measured" "$name" first "$work/runs" "$repo" \
        restic -q -r "$repo" --cache-dir "$work/restic-cache" backup "$work/home" >/dev/null ;;
  esac
  rm -rf "$repo"
done

default_mib=$("$driver" default-memory 2>/dev/null || echo 96)
python3 - "$work/runs" "$default_mib" <<'PY'
import sys
runs, default_mib = sys.argv[1], int(sys.argv[2])
rows = []
for line in open(runs):
    name, step, wall, cpu, peak, size = line.split()
    side, budget, threads = name.split(":")
    rows.append((side, budget, int(threads), float(wall), float(cpu), int(peak) / 1024))
restic1 = next((r[5] for r in rows if r[0] == "restic" and r[2] == 1), None)
print(f"\n{'side':<8} {'budget':>12} {'threads':>7} {'wall s':>8} {'cpu s':>8} {'peak MiB':>9} {'budget+64':>10} {'/restic-1':>10}")
for side, budget, threads, wall, cpu, peak in rows:
    limit = "" if side != "tanvo" else str((default_mib if budget == "default" else int(budget)) + 64)
    ratio = f"{peak / restic1:10.2f}" if restic1 else f"{'-':>10}"
    shown = f"{default_mib} (default)" if budget == "default" else budget
    print(f"{side:<8} {shown:>12} {threads:>7} {wall:8.2f} {cpu:8.2f} {peak:9.1f} {limit:>10} {ratio}")
if restic1:
    print(f"\nrestic on one thread peaks at {restic1:.1f} MiB; + 50 % is {restic1 * 1.5:.1f} MiB")
bad = [r for r in rows if r[0] == "tanvo" and r[5] > (default_mib if r[1] == "default" else int(r[1])) + 64]
for r in bad:
    print(f"over its budget + 64 MiB: the engine at {r[1]} MiB on {r[2]} threads peaked at {r[5]:.1f} MiB")
PY
