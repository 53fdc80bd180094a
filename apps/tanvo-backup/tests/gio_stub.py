#!/usr/bin/env python3
# A stand-in for `gio mount ADDRESS` as the connect tests need it: it asks its questions
# the way gio does (in pieces, on one line without a line break), mounts by making the
# share's folder below $XDG_RUNTIME_DIR/gvfs, and logs what it was asked and answered.
import os
import sys
import time

mode = os.environ.get("GIO_MODE", "password")
log = open(os.environ["GIO_LOG"], "a")
address = sys.argv[2] if len(sys.argv) > 2 else ""
log.write("mount %s\n" % address)
log.flush()


def ask(prompt):
    # The prompt arrives in two writes.
    half = len(prompt) // 2
    sys.stdout.write(prompt[:half])
    sys.stdout.flush()
    time.sleep(0.2)
    sys.stdout.write(prompt[half:])
    sys.stdout.flush()
    line = sys.stdin.readline()
    if not line:
        log.write("no answer to %r\n" % prompt)
        log.flush()
        sys.exit(2)
    answer = line.rstrip("\n")
    log.write("answer %r %r\n" % (prompt, answer))
    log.flush()
    return answer


def mount():
    folder = os.path.join(os.environ["XDG_RUNTIME_DIR"], "gvfs", "smb-share:server=nas,share=backups", "u1")
    os.makedirs(folder, exist_ok=True)
    sys.exit(0)


if mode == "hostkey":
    ask("The authenticity of host 'nas' can't be established. Are you sure you want to continue connecting (yes/no)? ")
    sys.exit(1)
sys.stdout.write("Authentication Required\nEnter user and password for share “backups” on “nas”:\n")
sys.stdout.flush()
user = ask("User [root]: ")
ask("Domain [WORKGROUP]: ")
for attempt in range(2):
    if ask("Password: ") == os.environ.get("GIO_PASSWORD") and user == "u1":
        mount()
    sys.stdout.write("gio: smb://nas/backups/: Permission denied\n")
    sys.stdout.flush()
sys.exit(1)
