#!/usr/bin/env python3
"""A bluetoothd for the daemon's tests, on the system bus: one adapter (hci0) whose
devices the test adds, the agent manager (printing "agent register|default|unregister
PATH"), and calls to the registered agent. Commands on standard input, one a line:

  device ID ADDRESS NAME ALIAS PAIRED TRUSTED   add /org/bluez/hci0/dev_ID ("-": empty)
  set ID KEY true|false                         a device's flag, announced
  pairfail ERROR                                the next Pair fails with that error name
  ask N METHOD ID [ARG...]                      call the agent: RequestPinCode, DisplayPinCode
                                                PIN, RequestPasskey, DisplayPasskey KEY,
                                                RequestConfirmation KEY, RequestAuthorization,
                                                AuthorizeService UUID, Cancel, Release
  intruder N ID                                 the same request sent from another connection

Answers come as "reply N VALUE" or "error N NAME MESSAGE". "paired ID" is printed when a
device pairs, "discovery on|off" when the adapter's discovery changes.
"""
import os
import sys

import dbus
import lines
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SystemBus()
PROPS = "org.freedesktop.DBus.Properties"
ADAPTER = "/org/bluez/hci0"
agent = None  # (sender, path)
pair_error = None


def say(*words):
    print(*words, flush=True)


class Object(dbus.service.Object):
    def __init__(self, path, interface, props):
        super().__init__(bus, path)
        self.path, self.interface, self.props = path, interface, props

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.props[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.props if interface == self.interface else {}

    @dbus.service.method(PROPS, in_signature="ssv")
    def Set(self, interface, name, value):
        self.change(name, value)

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def change(self, name, value):
        self.props[name] = value
        self.PropertiesChanged(self.interface, {name: value}, [])


class Adapter(Object):
    def __init__(self):
        super().__init__(ADAPTER, "org.bluez.Adapter1", {
            "Address": "00:AA:BB:CC:DD:EE", "Powered": dbus.Boolean(True),
            "Discovering": dbus.Boolean(False), "PowerState": "on"})

    @dbus.service.method("org.bluez.Adapter1")
    def StartDiscovery(self):
        self.change("Discovering", dbus.Boolean(True))
        say("discovery on")

    @dbus.service.method("org.bluez.Adapter1")
    def StopDiscovery(self):
        self.change("Discovering", dbus.Boolean(False))
        say("discovery off")

    @dbus.service.method("org.bluez.Adapter1", in_signature="o")
    def RemoveDevice(self, path):
        say("removed", path)


class Device(Object):
    def __init__(self, ident, props):
        super().__init__(ADAPTER + "/dev_" + ident, "org.bluez.Device1", props)
        self.ident = ident

    @dbus.service.method("org.bluez.Device1", async_callbacks=("ok", "failed"))
    def Pair(self, ok, failed):
        global pair_error
        if pair_error:
            e, pair_error = pair_error, None
            failed(dbus.DBusException("Pairing failed", name=e))
            return
        self.change("Paired", dbus.Boolean(True))
        say("paired", self.ident)
        ok()

    @dbus.service.method("org.bluez.Device1")
    def Connect(self):
        self.change("Connected", dbus.Boolean(True))

    @dbus.service.method("org.bluez.Device1")
    def Disconnect(self):
        self.change("Connected", dbus.Boolean(False))


class Root(dbus.service.Object):
    def __init__(self):
        super().__init__(bus, "/")

    @dbus.service.method("org.freedesktop.DBus.ObjectManager", out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        return {o.path: {o.interface: o.props} for o in [adapter] + list(devices.values())}

    @dbus.service.signal("org.freedesktop.DBus.ObjectManager", signature="oa{sa{sv}}")
    def InterfacesAdded(self, path, interfaces):
        pass


class AgentManager(dbus.service.Object):
    def __init__(self):
        super().__init__(bus, "/org/bluez")

    @dbus.service.method("org.bluez.AgentManager1", in_signature="os", sender_keyword="sender")
    def RegisterAgent(self, path, capability, sender=None):
        global agent
        agent = (sender, path)
        say("agent register", path, capability)

    @dbus.service.method("org.bluez.AgentManager1", in_signature="o")
    def RequestDefaultAgent(self, path):
        say("agent default", path)

    @dbus.service.method("org.bluez.AgentManager1", in_signature="o")
    def UnregisterAgent(self, path):
        say("agent unregister", path)


name = dbus.service.BusName("org.bluez", bus)
root, manager, adapter = Root(), AgentManager(), Adapter()
devices = {}
other_bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])  # not bluetoothd


def flag(text):
    return dbus.Boolean(text == "true")


def ask(connection, n, method, ident, args):
    sender, path = agent
    proxy = dbus.Interface(connection.get_object(sender, path, introspect=False), "org.bluez.Agent1")
    device = dbus.ObjectPath(ADAPTER + "/dev_" + ident)
    typed = {"RequestPinCode": [device], "DisplayPinCode": [device] + args,
             "RequestPasskey": [device], "DisplayPasskey": [device, dbus.UInt32(int(args[0]) if args else 0), dbus.UInt16(0)],
             "RequestConfirmation": [device, dbus.UInt32(int(args[0]) if args else 0)],
             "RequestAuthorization": [device], "AuthorizeService": [device] + args,
             "Cancel": [], "Release": []}[method]
    getattr(proxy, method)(*typed, timeout=120,
                           reply_handler=lambda *v: say("reply", n, *[str(x) for x in v]) if v else say("reply", n),
                           error_handler=lambda e: say("error", n, e.get_dbus_name(), e.get_dbus_message()))


def command(line):
    global pair_error
    w = line.split()
    if not w:
        return
    if w[0] == "device":
        ident, address, dname, alias, paired, trusted = w[1:7]
        props = {"Address": address, "Alias": "" if alias == "-" else alias, "Paired": flag(paired),
                 "Trusted": flag(trusted), "Connected": dbus.Boolean(False), "Icon": "audio-headset"}
        if dname != "-":
            props["Name"] = dname
        d = Device(ident, props)
        devices[ident] = d
        root.InterfacesAdded(d.path, {d.interface: d.props})
        say("added", ident)
    elif w[0] == "set":
        devices[w[1]].change(w[2], flag(w[3]))
        say("set", w[1], w[2])
    elif w[0] == "pairfail":
        pair_error = w[1]
    elif w[0] == "ask":
        ask(bus, w[1], w[2], w[3] if len(w) > 3 else "", w[4:])
    elif w[0] == "intruder":
        ask(other_bus, w[1], "RequestPasskey", w[2], [])


loop = GLib.MainLoop()
lines.follow(loop, command)
say("ready", bus.get_unique_name())
loop.run()
