"""Commands on standard input, a line each, for the peers that run a GLib main loop."""
import os
import sys

from gi.repository import GLib


def follow(loop, command):
    """Calls command(line) for every line; quits the loop at the end of the input."""
    pending = b""

    def on_input(source, condition):
        # Whole lines from the descriptor itself: a buffered reader would keep lines that
        # arrived together from the next wake-up.
        nonlocal pending
        data = os.read(sys.stdin.fileno(), 65536)
        if not data:
            loop.quit()
            return False
        pending += data
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            command(line.decode())
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
