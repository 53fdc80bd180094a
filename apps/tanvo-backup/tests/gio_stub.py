#!/usr/bin/env python3
# A stand-in for gio as the connect tests of tanvo-backup and the file manager need it.
# `gio mount ADDRESS` asks its questions the way gio does (in pieces, on one line without a
# line break), mounts by making the share's folder below $XDG_RUNTIME_DIR/gvfs
# ($GIO_SHARE, else the backups share), and logs what it was asked and answered.
# `gio mount --anonymous ADDRESS` mounts only with GIO_GUEST=1; `gio mount -u|-uf ADDRESS`
# unmounts (GIO_UNMOUNT=busy: busy unless forced; stuck: busy even then); `gio list
# ADDRESS` prints the shares of $GIO_LIST (split at "|") as gio lists them, once a password
# mount succeeded.
import os
import shutil
import sys
import time

mode = os.environ.get("GIO_MODE", "password")
log = open(os.environ["GIO_LOG"], "a")
args = sys.argv[1:]
command = args[0] if args else ""
options = [a for a in args[1:] if a.startswith("-") and a != "--"]
words = [a for a in args[1:] if not a.startswith("-")]
address = words[-1] if words else ""
signed_in = os.environ["GIO_LOG"] + ".signed-in"
share = os.environ.get("GIO_SHARE", "smb-share:server=nas,share=backups")
share_dir = os.path.join(os.environ.get("XDG_RUNTIME_DIR", "/nonexistent"), "gvfs", share)

if command == "list":
    log.write("list %s\n" % address)
    log.flush()
    if os.path.exists(signed_in):
        for name in os.environ.get("GIO_LIST", "").split("|"):
            if name:
                print("%s\t0\t(mountable)\tstandard::is-hidden=FALSE" % name)
    sys.exit(0)
if "-u" in options or "-uf" in options:
    force = "-uf" in options
    log.write("unmount%s %s\n" % (" forced" if force else "", address))
    log.flush()
    how = os.environ.get("GIO_UNMOUNT", "")
    if how == "stuck" or (how == "busy" and not force):
        sys.stderr.write("gio: %s: Error unmounting: Target Is Busy\n" % address)
        sys.exit(2)
    shutil.rmtree(share_dir, ignore_errors=True)
    sys.exit(0)
if "--anonymous" in options or "-a" in options:
    log.write("mount as guest %s\n" % address)
    log.flush()
    if os.environ.get("GIO_GUEST") == "1":
        os.makedirs(share_dir, exist_ok=True)
        sys.exit(0)
    sys.stderr.write("gio: %s: Permission denied\n" % address)
    sys.exit(2)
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
    if "GIO_SHARE" in os.environ:
        os.makedirs(share_dir, exist_ok=True)
    else:
        os.makedirs(os.path.join(share_dir, "u1"), exist_ok=True)
    open(signed_in, "w").close()
    sys.exit(0)


if mode == "hostkey":
    ask("The authenticity of host 'nas' can't be established. Are you sure you want to continue connecting (yes/no)? ")
    sys.exit(1)
sys.stdout.write("Authentication Required\nEnter user and password for share “backups” on “nas”:\n")
sys.stdout.flush()
user = ask("User [root]: ")
ask("Domain [WORKGROUP]: ")
for attempt in range(2):
    if ask("Password: ") == os.environ.get("GIO_PASSWORD") and user == os.environ.get("GIO_USER", "u1"):
        mount()
    sys.stdout.write("gio: smb://nas/backups/: Permission denied\n")
    sys.stdout.flush()
sys.exit(1)
