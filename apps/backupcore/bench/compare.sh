#!/usr/bin/env bash
# The engine beside restic and borg on the same tree in one run. For each side: init, a
# first backup, an unchanged second one, one after about 5 % changed, a full restore
# (checked for kinds, permission bits, times to the nanosecond, bytes and link targets)
# and a check that reads every byte. The engine's restore makes what it wrote durable
# before it ends; the others' don't, so theirs is also timed followed by `sync -f` of the
# restored files' file system (restore+sync). The engine and restic run at each thread
# count asked (restic through GOMAXPROCS), borg on its one thread. Each step starts with
# the page cache dropped (as root; else as the steps before left it). Per step: wall and
# CPU seconds, peak memory and the repository's size after it, then the engine's ratios
# to restic at the same thread count and to borg. Not run in CI.
#
#   ./dev release backupcore_bench
#   ./dev shell apps/backupcore/bench/compare.sh [WORK_DIR] [TREE] [RUNS] [THREADS]
#
# TREE is a scale of the mixed tree (1.0: small files and links from /usr/share and
# /usr/lib, and random files, about 1.9 GB), files:N (N small files of 64 B to 4 KiB) or
# large:N:MIB (N random files of MIB MiB each);
# RUNS runs of everything, medians shown; THREADS the thread counts, "1 4 15" by default.
# restic and borg are left out when they aren't installed.
set -euo pipefail
prog=compare.sh
top=$(cd "$(dirname "$0")/../../.." && pwd)
work=${1:-/var/tmp/backupcore-bench}
tree=${2:-1.0}
runs=${3:-1}
threads=${4:-1 4 15}
driver=${BACKUPCORE_BENCH:-$top/build/release/bench/backupcore_bench}
export TANVO_BACKUP_PASSWORD=benchmark-password RESTIC_PASSWORD=benchmark-password BORG_PASSPHRASE=benchmark-password
export BORG_RELOCATED_REPO_ACCESS_IS_OK=yes BORG_BASE_DIR="$work/borg-base"
[ -x "$driver" ] || { echo "$prog: build the driver first: ./dev release backupcore_bench" >&2; exit 1; }

# The sides, each "name: what it runs"; a side's name ends in its thread count.
sides=()
have_restic=0
if command -v restic >/dev/null; then have_restic=1; else echo "$prog: restic isn't installed; left out" >&2; fi
for t in $threads; do
  sides+=("tanvo-$t: the engine on $t threads; its restore syncs what it wrote")
  [ $have_restic = 1 ] && sides+=("restic-$t: restic with GOMAXPROCS=$t; its restore doesn't sync")
done
if command -v borg >/dev/null; then
  sides+=("borg-1: borg (one thread), repokey-blake2, lz4")
else
  echo "$prog: borg isn't installed; left out" >&2
fi

drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || true; }
if [ -w /proc/sys/vm/drop_caches ]; then caches="dropped before each step"; else caches="left as the step before left it"; fi

# step SIDE STEP: runs one step of one side in the current folder.
step() {
  local side=$1 what=$2 repo="$work/repo-$1" threads=${1##*-}
  case "$side" in
    tanvo-*)
      case "$what" in
        init) "$driver" init "$repo" ;;
        backup) TANVO_BACKUP_THREADS=$threads "$driver" backup "$repo" "$work/home" ;;
        restore) TANVO_BACKUP_THREADS=$threads "$driver" restore "$repo" "$work/restored" ;;
        check) TANVO_BACKUP_THREADS=$threads "$driver" check "$repo" ;;
      esac ;;
    restic-*)
      export GOMAXPROCS=$threads
      local r=(restic -q -r "$repo" --cache-dir "$work/restic-cache-$side")
      case "$what" in
        init) "${r[@]}" init ;;
        backup) "${r[@]}" backup "$work/home" ;;
        restore) "${r[@]}" restore latest --target "$work/restored" ;;
        restore-sync) "${r[@]}" restore latest --target "$work/restored" && sync -f "$work/restored" ;;
        check) "${r[@]}" check --read-data ;;
      esac ;;
    borg-*)
      case "$what" in
        init) borg init -e repokey-blake2 "$repo" ;;
        backup) (cd "$work" && borg create --compression lz4 "$repo::{now:%Y-%m-%dT%H:%M:%S.%f}" home) ;;
        restore) mkdir -p "$work/restored" && (cd "$work/restored" && borg extract "$repo::$(borg list --last 1 --short "$repo")") ;;
        restore-sync) step "$side" restore && sync -f "$work/restored" ;;
        check) borg check --verify-data "$repo" ;;
      esac ;;
  esac
}
export -f step
export work driver

# Where each side puts the restored home.
restored_home() {
  case $1 in
    tanvo-*) echo "$work/restored" ;;
    restic-*) echo "$work/restored$work/home" ;;
    borg-*) echo "$work/restored/home" ;;
  esac
}

# measure SIDE STEP NAME: runs the step with its own resource use read by wait4 and
# appends "side name wall cpu peak_kib repo_bytes" to $work/runs.
measure() {
  local side=$1 what=$2 name=$3
  drop_caches
  python3 "$top/apps/backupcore/bench/measured.py" "$side" "$name" "$work/runs" "$work/repo-$side" \
    bash -c 'step "$@" >/dev/null' _ "$side" "$what" ||
    { echo "$prog: $side: $name failed" >&2; return 1; }
}

# same_tree A B: every name of A is in B with the same kind, bits, modification time
# (nanoseconds), bytes and link target.
same_tree() {
  python3 - "$1" "$2" <<'PY'
import hashlib, os, stat, sys
a, b = sys.argv[1], sys.argv[2]
bad = []
def digest(p):
    h = hashlib.blake2b()
    with open(p, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""): h.update(block)
    return h.digest()
for root, dirs, files in os.walk(a):
    for n in dirs + files:
        pa = os.path.join(root, n); pb = os.path.join(b, os.path.relpath(pa, a))
        try: sa, sb = os.lstat(pa), os.lstat(pb)
        except OSError: bad.append(pb + ": missing"); continue
        if stat.S_IFMT(sa.st_mode) != stat.S_IFMT(sb.st_mode): bad.append(pb + ": kind"); continue
        if not stat.S_ISLNK(sa.st_mode) and stat.S_IMODE(sa.st_mode) != stat.S_IMODE(sb.st_mode): bad.append(pb + ": bits")
        if sa.st_mtime_ns != sb.st_mtime_ns: bad.append(pb + ": time")
        if stat.S_ISLNK(sa.st_mode) and os.readlink(pa) != os.readlink(pb): bad.append(pb + ": target")
        if stat.S_ISREG(sa.st_mode) and (sa.st_size != sb.st_size or digest(pa) != digest(pb)): bad.append(pb + ": bytes")
for line in bad[:10]: print(line, file=sys.stderr)
sys.exit(1 if bad else 0)
PY
}

rm -rf "$work"
mkdir -p "$work"
: >"$work/runs"
case $tree in
  files:*) "$driver" make-many "$work/pristine" "${tree#files:}" ;;
  large:*:*) large=${tree#large:}; "$driver" make-large "$work/pristine" "${large%%:*}" "${large#*:}" ;;
  *) "$driver" make-home "$work/pristine" "$tree" ;;
esac
echo "the tree: $(find "$work/pristine" -type f | wc -l) files, $(find "$work/pristine" -type l | wc -l) links," \
  "$(du -sh "$work/pristine" | cut -f1)"
for s in "${sides[@]}"; do echo "  ${s}"; done
echo "the page cache: $caches; the repositories and restores on $(df --output=source "$work" | tail -1)"

for run in $(seq "$runs"); do
  for s in "${sides[@]}"; do
    side=${s%%:*}
    rm -rf "$work/repo-$side" "$work/home" "$work/restored" "$work/restic-cache-$side" "$BORG_BASE_DIR"
    cp -a "$work/pristine" "$work/home"
    measure "$side" init init
    measure "$side" backup first
    measure "$side" backup unchanged
    "$driver" edit "$work/home"
    measure "$side" backup changed
    measure "$side" restore restore
    same_tree "$work/home" "$(restored_home "$side")" || { echo "$prog: $side's restore differs" >&2; exit 1; }
    case $side in
      tanvo-*) awk -v s="$side" '$1 == s && $2 == "restore" {l = $0} END {sub(/ restore /, " restore+sync ", l); print l}' \
                 "$work/runs" >>"$work/runs" ;;  # it syncs what it restored itself
      *) rm -rf "$work/restored"
         measure "$side" restore-sync restore+sync ;;
    esac
    measure "$side" check check
    rm -rf "$work/repo-$side" "$work/restored"  # its size is noted; the disk is needed again
  done
done

python3 - "$work/runs" "${sides[@]%%:*}" <<'PY'
import statistics, sys
runs, sides = sys.argv[1], sys.argv[2:]
steps = ["init", "first", "unchanged", "changed", "restore", "restore+sync", "check"]
seen = {}
for line in open(runs):
    side, step, wall, cpu, peak, size = line.split()
    seen.setdefault((side, step), []).append((float(wall), float(cpu), int(peak) / 1024, int(size) / 1048576))
def med(side, step, i):
    v = seen.get((side, step))
    return statistics.median(x[i] for x in v) if v else None
print(f"\n{'step':<12} {'side':<10} {'wall s':>8} {'cpu s':>8} {'peak MiB':>9} {'repo MiB':>9}")
for step in steps:
    for side in sides:
        if (side, step) in seen:
            print(f"{step:<12} {side:<10} {med(side, step, 0):8.2f} {med(side, step, 1):8.2f} {med(side, step, 2):9.1f} {med(side, step, 3):9.1f}")
engines = [s for s in sides if s.startswith("tanvo-")]
for i, what in enumerate(("wall time", "CPU time", "peak memory", "repository size")):
    print(f"\ntanvo / peer, {what} (below 1: tanvo needs less)")
    pairs = [(e, p) for e in engines for p in (e.replace("tanvo", "restic"), "borg-1") if p in sides]
    print(f"{'step':<12}" + "".join(f"{e + '/' + p:>20}" for e, p in pairs))
    for step in steps:
        cells = []
        for e, p in pairs:
            a, b = med(e, step, i), med(p, step, i)
            cells.append(f"{a / b:20.2f}" if a is not None and b else f"{'-':>20}")
        print(f"{step:<12}" + "".join(cells))
PY
