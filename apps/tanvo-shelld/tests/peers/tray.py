#!/usr/bin/env python3
"""A tray program for the watcher's tests. It reads commands from standard input, one a
line, and answers each with "done N" (N counting the commands) after "error NAME MESSAGE"
when the call failed.

  own NAME        own a well-known name
  release NAME    give it up
  item SERVICE    RegisterStatusNotifierItem(SERVICE)
  host SERVICE    RegisterStatusNotifierHost(SERVICE)
"""
import sys

import dbus

bus = dbus.SessionBus()
watcher = dbus.Interface(
    bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", introspect=False),
    "org.kde.StatusNotifierWatcher",
)
print("ready", bus.get_unique_name(), flush=True)
for n, line in enumerate(sys.stdin, 1):
    command, _, arg = line.strip().partition(" ")
    try:
        if command == "own":
            bus.request_name(arg, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
        elif command == "release":
            bus.release_name(arg)
        elif command == "item":
            watcher.RegisterStatusNotifierItem(arg)
        elif command == "host":
            watcher.RegisterStatusNotifierHost(arg)
    except dbus.DBusException as e:
        print("error", e.get_dbus_name(), e.get_dbus_message(), flush=True)
    print("done", n, flush=True)
