#!/usr/bin/env python3
# A scripted subject finder for the paint program's tests. Its behaviour is in the file
# beside it ("<script>.mode"), read at start: good (SUBJECT: a 1024 x 1024 mask with a
# centred square; LOOK: OK; CLICK: the left half at 256 x 256), trickle (the same answers in
# small pieces; ERASE: a flat picture of red 10, green 200, blue 30),
# "line:TEXT" (TEXT as the answer line, nothing after it), hang, die, stderr-die (a line on
# standard error, then death). Every request word, and every point line of a CLICK, is
# appended to "<script>.log".
import sys
import time

base = sys.argv[0]
mode = open(base + ".mode").read().strip()
log = open(base + ".log", "a")
inp, out, err = sys.stdin.buffer, sys.stdout.buffer, sys.stderr.buffer


def read(n):
    got = b""
    while len(got) < n:
        more = inp.read(n - len(got))
        if not more:
            sys.exit(0)
        got += more
    return got


row_out = bytes(1024)
row_in = bytes(256) + b"\xff" * 512 + bytes(256)
mask = row_out * 256 + row_in * 512 + row_out * 256

while True:
    line = inp.readline()
    if not line:
        sys.exit(0)
    fields = line.split()
    log.write(fields[0].decode() + "\n")
    log.flush()
    if fields[0] in (b"SUBJECT", b"LOOK"):
        read(int(fields[1]) * int(fields[2]) * 3)
    if fields[0] == b"ERASE":
        read(int(fields[1]) * int(fields[2]) * 4)
    if fields[0] == b"CLICK":
        for _ in range(int(fields[1])):
            log.write("point " + inp.readline().decode())
        log.flush()
    if mode == "hang":
        time.sleep(3600)
    if mode == "die":
        sys.exit(1)
    if mode == "stderr-die":
        err.write(b"some chatter\ntanvo-subject: the model file is broken\n")
        err.flush()
        sys.exit(1)
    if mode.startswith("line:"):
        out.write(mode[5:].encode() + b"\n")
        out.flush()
        continue
    if fields[0] == b"LOOK":
        out.write(b"OK\n")
        out.flush()
        continue
    if fields[0] == b"ERASE" and mode in ("good", "trickle"):
        out.write(b"PICTURE 512 512\n" + b"\x0a\xc8\x1e" * (512 * 512))
        out.flush()
        continue
    # A click: the left half of the looked picture, at 256 x 256.
    data = b"MASK 256 256\n" + (b"\xff" * 128 + bytes(128)) * 256 if fields[0] == b"CLICK" else b"MASK 1024 1024\n" + mask
    if mode == "trickle":
        for i in range(0, len(data), 9973):
            out.write(data[i : i + 9973])
            out.flush()
            time.sleep(0.002)
    else:
        out.write(data)
        out.flush()
