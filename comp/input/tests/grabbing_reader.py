#!/usr/bin/env python3
# A screen reader's connection that owns the reader's monitor name and watches the keys, writing
# each key event it hears as a line "heard PRESSED KEYSYM UNICHAR KEYCODE". With --grab it grabs the
# whole keyboard; with --letters it also names every letter, digit, Return and Shift as its
# modifiers and grabs the letters, as a program that means to take typing would; with --grabs FILE
# it asks for the grabs the file lists (orca_grabs.txt: Orca's own). It says
# "grabbing" once it is served, and serves its bus (answering pings) until it is ended.
import sys

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
if bus.request_name("org.gnome.Orca.KeyboardMonitor", dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != 1:
    print("grabbing_reader: the reader's name is another's", file=sys.stderr)
    sys.exit(1)


def heard(released, state, keysym, unichar, keycode):
    print("heard %d %d %d %d" % (0 if released else 1, keysym, unichar, keycode), flush=True)


bus.add_signal_receiver(heard, signal_name="KeyEvent", dbus_interface="org.freedesktop.a11y.KeyboardMonitor",
                        path="/org/freedesktop/a11y/Manager")
manager = dbus.Interface(bus.get_object("org.freedesktop.a11y.Manager", "/org/freedesktop/a11y/Manager"),
                         "org.freedesktop.a11y.KeyboardMonitor")
manager.WatchKeyboard()
if "--letters" in sys.argv:
    letters = list(range(ord("a"), ord("z") + 1))
    modifiers = letters + list(range(ord("0"), ord("9") + 1)) + [0xff0d, 0xffe1]  # Return, Shift_L
    keys = [(sym, bits) for sym in letters for bits in (0, 0x10, 0x8000)]
    manager.SetKeyGrabs(dbus.Array(modifiers, signature="u"), dbus.Array(keys, signature="(uu)"))
if "--grabs" in sys.argv:  # a file of grabs as comp/input/tests/orca_grabs.txt holds them
    modifiers, keys = [], []
    for line in open(sys.argv[sys.argv.index("--grabs") + 1]):
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        if words[0] == "modifiers":
            modifiers = [int(w, 16) for w in words[1:]]
        else:
            keys.append((int(words[0], 16), int(words[1], 16)))
    manager.SetKeyGrabs(dbus.Array(modifiers, signature="u"), dbus.Array(keys, signature="(uu)"))
if "--grab" in sys.argv:
    manager.GrabKeyboard()
print("grabbing", flush=True)
GLib.MainLoop().run()
