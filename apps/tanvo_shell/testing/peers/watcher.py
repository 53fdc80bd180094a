#!/usr/bin/env python3
"""A stand-in status-notifier watcher: it owns org.kde.StatusNotifierWatcher, takes any
host, and lists the items named on its command line. Prints "ready" once it owns the name.

  watcher.py [ITEM...]
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.kde.StatusNotifierWatcher"


class Watcher(dbus.service.Object):
    @dbus.service.method(NAME, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        print("host", service, flush=True)

    @dbus.service.method(NAME, in_signature="s")
    def RegisterStatusNotifierItem(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return dbus.Array(sys.argv[1:], signature="s")
        return dbus.Boolean(True)


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
w = Watcher(bus, "/StatusNotifierWatcher")
bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
print("ready", flush=True)
GLib.MainLoop().run()
