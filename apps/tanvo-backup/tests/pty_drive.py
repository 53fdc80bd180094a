#!/usr/bin/env python3
# Runs tanvo-backup on a pseudo-terminal and answers its questions.
#   pty_drive.py answers TOOL ARG... -- ANSWER...   answers each prompt in turn
#   pty_drive.py interrupt TOOL ARG...              sends Ctrl-C at the first prompt
# Prints "echo-off-at-prompt N" for each prompt seen with echo off, "echo-after M"
# (1 when echo is on once the tool has ended), "status S" and the terminal's text.
import os
import pty
import select
import sys
import termios
import time

mode = sys.argv[1]
rest = sys.argv[2:]
answers = []
if "--" in rest:
    cut = rest.index("--")
    rest, answers = rest[:cut], rest[cut + 1:]

env = dict(os.environ)
env.pop("TANVO_BACKUP_PASSWORD", None)
pid, fd = pty.fork()
if pid == 0:
    os.execve(rest[0], rest, env)

text = b""
seen = 0
deadline = time.time() + 120


def echo_on():
    return bool(termios.tcgetattr(fd)[3] & termios.ECHO)


def read_some(wait):
    global text
    r, _, _ = select.select([fd], [], [], wait)
    if not r:
        return False
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        return None
    if not chunk:
        return None
    text += chunk
    return True


while time.time() < deadline:
    got = read_some(0.2)
    if got is None:
        break
    prompts = text.count(b": ")
    if prompts > seen:
        # The prompt is written before echo goes off: wait until it is off.
        until = time.time() + 30
        while echo_on() and time.time() < until:
            time.sleep(0.02)
        print("echo-off-at-prompt", seen + 1, int(not echo_on()))
        seen = prompts
        if mode == "interrupt":
            os.write(fd, b"\x03")
        elif answers:
            os.write(fd, answers.pop(0).encode() + b"\n")
        else:
            os.write(fd, b"\n")

while read_some(0.5):
    pass
_, status = os.waitpid(pid, 0)
print("echo-after", int(echo_on()))
if os.WIFSIGNALED(status):
    print("signal", os.WTERMSIG(status))
else:
    print("status", os.WEXITSTATUS(status))
sys.stdout.flush()
sys.stdout.buffer.write(text)
