#!/usr/bin/env python3
# measured.py SIDE NAME RUNS REPO CMD...: runs CMD with its resource use read by wait4 and
# appends "side name wall cpu peak_kib repo_bytes" to RUNS (REPO's size after it); the
# exit status is CMD's success. The benchmark scripts beside it measure every step so.
import os, subprocess, sys, time

side, name, runs, repo, argv = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
start = time.monotonic()
child = subprocess.Popen(argv)
_, status, use = os.wait4(child.pid, 0)
wall = time.monotonic() - start
size = 0
for root, dirs, files in os.walk(repo):
    for f in files:
        try:
            size += os.lstat(os.path.join(root, f)).st_size
        except OSError:
            pass
with open(runs, "a") as out:
    out.write(f"{side} {name} {wall:.3f} {use.ru_utime + use.ru_stime:.3f} {use.ru_maxrss} {size}\n")
sys.exit(0 if os.waitstatus_to_exitcode(status) == 0 else 1)
