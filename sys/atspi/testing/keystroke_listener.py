#!/usr/bin/env python3
# A reader's keystroke listener through libatspi, as Orca's key watcher registers one: for
# every modifier mask, presses and releases, synchronous and able to consume (the registry
# up already). Prints "ready" once registered, then a line a key: "press|release keysym keycode modifiers
# is_text text"; it consumes "z". With an argument, the path of a file holding a number of
# milliseconds, it waits that long before each answer (read again at each key).

import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

CONSUMED = 0x7A  # z


def delay_ms():
    if len(sys.argv) < 2:
        return 0
    try:
        with open(sys.argv[1]) as f:
            return float(f.read().strip() or 0)
    except (OSError, ValueError):
        return 0


def on_key(event, _data=None):
    kind = "press" if event.type == Atspi.EventType.KEY_PRESSED_EVENT else "release"
    print(f"{kind} {event.id} {event.hw_code} {event.modifiers} {int(event.is_text)} {event.event_string}", flush=True)
    if (ms := delay_ms()) > 0:
        time.sleep(ms / 1000)
    return event.id == CONSUMED


Atspi.init()
listener = Atspi.DeviceListener.new(on_key, None)
types = (1 << Atspi.EventType.KEY_PRESSED_EVENT) | (1 << Atspi.EventType.KEY_RELEASED_EVENT)
mode = Atspi.KeyListenerSyncType.SYNCHRONOUS | Atspi.KeyListenerSyncType.CANCONSUME
# The registry answers false where it cannot grab the keys on the display (on Wayland),
# and keeps the listener all the same.
for mask in range(256):
    Atspi.register_keystroke_listener(listener, None, mask, types, mode)
print("ready", flush=True)
GLib.MainLoop().run()
