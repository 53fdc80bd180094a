# Holds logind inhibitors on the bus of argv[1] until its input closes: each further
# argument is "what|who|why|mode".
import sys

import dbus

bus = dbus.bus.BusConnection(sys.argv[1])
manager = bus.get_object("org.freedesktop.login1", "/org/freedesktop/login1")
held = [manager.Inhibit(*spec.split("|"), dbus_interface="org.freedesktop.login1.Manager") for spec in sys.argv[2:]]
print("held", flush=True)
sys.stdin.read()
