#!/usr/bin/python3
# Asks the desktop portal for its file chooser (FileChooser.OpenFile, no parent window, the
# title "Pick a file") and stays on the bus, so the portal keeps the chooser open, until it
# is ended. Prints "asked" once the portal has taken the request.
import signal

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION)
bus.call_sync("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
              "org.freedesktop.portal.FileChooser", "OpenFile", GLib.Variant("(ssa{sv})", ("", "Pick a file", {})),
              None, Gio.DBusCallFlags.NONE, 60000, None)
print("asked", flush=True)
signal.signal(signal.SIGTERM, signal.SIG_DFL)
GLib.MainLoop().run()
