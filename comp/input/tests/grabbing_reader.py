#!/usr/bin/env python3
# A screen reader's connection that owns the reader's monitor name, watches and grabs the whole
# keyboard, then says "grabbing" and serves its bus (answering pings) until it is ended.
import sys

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
if bus.request_name("org.gnome.Orca.KeyboardMonitor", dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != 1:
    print("grabbing_reader: the reader's name is another's", file=sys.stderr)
    sys.exit(1)
manager = dbus.Interface(bus.get_object("org.freedesktop.a11y.Manager", "/org/freedesktop/a11y/Manager"),
                         "org.freedesktop.a11y.KeyboardMonitor")
manager.WatchKeyboard()
manager.GrabKeyboard()
print("grabbing", flush=True)
GLib.MainLoop().run()
