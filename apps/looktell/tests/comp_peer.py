# A compositor's IPC socket as the looktell tests need it: each SIGHUP and each command
# frame is written as a line ("hup", "cmd <text>") to the log named on the command line.
import os, signal, socket, struct, sys

sock_path, log_path = sys.argv[1], sys.argv[2]
log = open(log_path, "a", buffering=1)
signal.signal(signal.SIGHUP, lambda *_: log.write("hup\n"))
srv = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
srv.bind(sock_path + ".new")
os.rename(sock_path + ".new", sock_path)
srv.listen(16)
while True:
    try:
        c, _ = srv.accept()
    except InterruptedError:
        continue
    try:
        head = c.recv(14, socket.MSG_WAITALL)
        if len(head) == 14 and head[:6] == b"i3-ipc":
            n, kind = struct.unpack("<II", head[6:])
            body = c.recv(n, socket.MSG_WAITALL) if n else b""
            log.write("cmd %s\n" % body.decode())
            reply = b'[{"success":true}]'
            c.sendall(b"i3-ipc" + struct.pack("<II", len(reply), kind) + reply)
    except OSError:
        pass
    c.close()
