#!/usr/bin/env python3
"""A stand-in for greetd on a Unix socket: serves one client after another by a script and
records every frame each sends, byte for byte.

greetd_standin.py SOCKET SCRIPT LOG

SCRIPT holds one step a line, run for each connection in turn:
  recv          read one frame (recorded)
  send JSON     send JSON as one frame
  rawlen N      send a bare length word N (no payload)
  close         close the connection
  hang          read and record frames until the client closes
After the last step the stand-in reads and records frames until the client closes, and
answers a cancel_session with success, as greetd does.
LOG gets one line per frame received: "C HEX", with C the connection's number and HEX the
frame's bytes, the length word included.
"""
import os
import socket
import struct
import sys


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def read_frame(conn, log, number, answer_cancel=False):
    head = read_exact(conn, 4)
    if head is None:
        return False
    (length,) = struct.unpack("=I", head)
    body = read_exact(conn, length) if length else b""
    if body is None:
        body = b""
    log.write("%d %s\n" % (number, (head + body).hex()))
    log.flush()
    if answer_cancel and body == b'{"type":"cancel_session"}':
        reply = b'{"type":"success"}'
        conn.sendall(struct.pack("=I", len(reply)) + reply)
    return True


def serve(conn, steps, log, number):
    for step in steps:
        word, _, rest = step.partition(" ")
        if word == "recv":
            if not read_frame(conn, log, number):
                return
        elif word == "send":
            data = rest.encode()
            conn.sendall(struct.pack("=I", len(data)) + data)
        elif word == "rawlen":
            conn.sendall(struct.pack("=I", int(rest)))
        elif word == "close":
            return
        elif word == "hang":
            break
    while read_frame(conn, log, number, answer_cancel=True):
        pass


def main():
    path, script, log_path = sys.argv[1:4]
    with open(script) as f:
        steps = [line.rstrip("\n") for line in f if line.strip()]
    if os.path.exists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path + ".new")
    server.listen(4)
    os.rename(path + ".new", path)  # the socket appears once it listens
    with open(log_path, "a") as log:
        number = 0
        while True:
            conn, _ = server.accept()
            number += 1
            try:
                serve(conn, steps, log, number)
            except OSError:
                pass
            finally:
                conn.close()


if __name__ == "__main__":
    main()
