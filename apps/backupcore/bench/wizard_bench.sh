#!/usr/bin/env bash
# What the backup set-up wizard waits for, each beside the plain tools in one run:
# measuring a home folder of 100,000 files (the engine's walk with its default exclusions)
# beside `du -sb` given the same exclusions, with the counts compared against find; and
# copying the whole history of a 5 GB repository to a new place beside `cp -a` and
# `rsync -a --exclude locks`. Wall seconds and the engine's ratios. Not run in CI.
#
#   ./dev release backupcore_bench
#   ./dev shell apps/backupcore/bench/wizard_bench.sh [WORK_DIR] [REPO_MIB]
set -euo pipefail
prog=wizard_bench.sh
top=$(cd "$(dirname "$0")/../../.." && pwd)
work=${1:-/var/tmp/backupcore-wizard-bench}
size=${2:-5120}
driver=${BACKUPCORE_BENCH:-$top/build/release/bench/backupcore_bench}
export TANVO_BACKUP_PASSWORD=benchmark-password
[ -x "$driver" ] || { echo "$prog: build the driver first: ./dev release backupcore_bench" >&2; exit 1; }
command -v rsync >/dev/null || { echo "$prog: rsync isn't installed" >&2; exit 1; }

drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || true; }
seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N); awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", b - a}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

rm -rf "$work"
mkdir -p "$work"

# ---- measuring ----
home=$work/home
echo "$prog: making a home of 100,000 files" >&2
python3 - "$home" <<'PY'
import os, random, sys
home = sys.argv[1]
rng = random.Random(7)
n = 0
for d in range(100):
    # Every tenth folder lies where every backup leaves things out.
    base = os.path.join(home, ".cache" if d % 10 == 9 else "Documents", "f%03d" % d)
    os.makedirs(base, exist_ok=True)
    for i in range(1000):
        with open(os.path.join(base, "n%04d.txt" % i), "wb") as f:
            f.write(b"x" * rng.randint(0, 8192))
        n += 1
print(n)
PY
mapfile -t patterns < <(grep -o '^        "[^"]*",' "$top/apps/backupcore/exclude.cpp" | sed 's/^ *"\(.*\)",$/\1/')
excl=()
for p in "${patterns[@]}"; do excl+=("--exclude=$p"); done
echo "$prog: ${#patterns[@]} default exclusions" >&2
engine_counts=$("$driver" measure "$home")
find_counts=$(cd "$home" && find . -path ./.cache -prune -o -type f -printf '%s\n' | awk '{n++; b+=$1} END {print n, b}')
drop_caches; engine_cold=$(seconds "$driver" measure "$home")
drop_caches; du_cold=$(seconds du -sb "${excl[@]}" "$home")
engine_warm=$(seconds "$driver" measure "$home")
du_warm=$(seconds du -sb "${excl[@]}" "$home")
echo "measure: engine files/bytes $engine_counts, find $find_counts"
[ "$engine_counts" = "$find_counts" ] && echo "measure: counts match" || echo "measure: counts DIFFER"
echo "measure cold: engine ${engine_cold}s, du ${du_cold}s, ratio $(ratio "$engine_cold" "$du_cold")"
echo "measure warm: engine ${engine_warm}s, du ${du_warm}s, ratio $(ratio "$engine_warm" "$du_warm")"

# ---- copying the history ----
rm -rf "$home"
echo "$prog: making a repository of about $size MiB" >&2
src=$work/src
mkdir -p "$src"
for i in $(seq 1 $((size / 64))); do head -c $((64 << 20)) /dev/urandom >"$src/r$i.bin"; done
repo=$work/repo
"$driver" init "$repo"
"$driver" backup "$repo" "$src" >/dev/null
rm -rf "$src"
to=$work/to
fresh() { rm -rf "$to"; mkdir -p "$to"; drop_caches; }
fresh; engine=$(seconds "$driver" copy "$repo" "$to")
fresh; cp_s=$(seconds cp -a "$repo" "$to/Tanvo Backups")
fresh; rsync_s=$(seconds rsync -a --exclude locks "$repo/" "$to/Tanvo Backups/")
echo "copy: engine ${engine}s, cp -a ${cp_s}s, rsync ${rsync_s}s"
echo "copy: engine / cp -a $(ratio "$engine" "$cp_s"), engine / rsync $(ratio "$engine" "$rsync_s")"
rm -rf "$work"
