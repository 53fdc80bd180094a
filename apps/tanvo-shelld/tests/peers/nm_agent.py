#!/usr/bin/env python3
"""NetworkManager's side of the secret agent for the daemon's tests, on the system bus.
With --own it takes NetworkManager's name and serves the agent manager, printing
"registered SENDER IDENTIFIER CAPABILITIES" when an agent registers; without it, it is
any other program on the bus. Commands on standard input, one a line:

  target NAME                          the agent's unique name (learnt when it registers)
  get N SETTING FLAGS HINTS [SSID] [ID] GetSecrets for connection N (HINTS: comma-separated
                                       or "-"; SSID in hex or "-"; ID the profile's name)
  cancel N SETTING                     CancelGetSecrets for connection N

Answers come as "reply N JSON" (the secrets) or "error N NAME MESSAGE".
"""
import json
import os
import sys

import dbus
import lines
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SystemBus()
target = None


class AgentManager(dbus.service.Object):
    @dbus.service.method("org.freedesktop.NetworkManager.AgentManager", in_signature="su", sender_keyword="sender")
    def RegisterWithCapabilities(self, identifier, capabilities, sender=None):
        global target
        target = sender
        print("registered", sender, identifier, int(capabilities), flush=True)

    @dbus.service.method("org.freedesktop.NetworkManager.AgentManager", in_signature="s", sender_keyword="sender")
    def Register(self, identifier, sender=None):
        self.RegisterWithCapabilities(identifier, 0, sender)

    @dbus.service.method("org.freedesktop.NetworkManager.AgentManager", in_signature="")
    def Unregister(self):
        pass


if "--own" in sys.argv:
    name = dbus.service.BusName("org.freedesktop.NetworkManager", bus)
    AgentManager(bus, "/org/freedesktop/NetworkManager/AgentManager")


def path_of(n):
    return dbus.ObjectPath("/org/freedesktop/NetworkManager/Settings/" + n)


def plain(v):
    if isinstance(v, dbus.Dictionary):
        return {str(k): plain(x) for k, x in v.items()}
    return str(v)


def agent():
    return dbus.Interface(
        bus.get_object(target, "/org/freedesktop/NetworkManager/SecretAgent", introspect=False),
        "org.freedesktop.NetworkManager.SecretAgent",
    )


def command(line):
    global target
    words = line.split()
    if not words:
        return
    if words[0] == "target":
        target = words[1]
        print("target", target, flush=True)
        return
    n = words[1]

    def ok(secrets):
        print("reply", n, json.dumps(plain(secrets), sort_keys=True), flush=True)

    def failed(e):
        print("error", n, e.get_dbus_name(), e.get_dbus_message(), flush=True)

    if words[0] == "get":
        setting, flags, hints = words[2], int(words[3]), words[4]
        ssid = words[5] if len(words) > 5 else "-"
        conn = {"connection": {"id": words[6] if len(words) > 6 else "profile " + n, "uuid": "u-" + n}}
        if ssid != "-":
            conn["802-11-wireless"] = {"ssid": dbus.ByteArray(bytes.fromhex(ssid))}
        if setting == "802-11-wireless-security":
            conn["802-11-wireless-security"] = {"key-mgmt": "wpa-psk"}
        hint_list = dbus.Array([] if hints == "-" else hints.split(","), signature="s")
        agent().GetSecrets(
            dbus.Dictionary(conn, signature="sa{sv}"),
            path_of(n),
            setting,
            hint_list,
            dbus.UInt32(flags),
            reply_handler=ok,
            error_handler=failed,
            timeout=120,
        )
    elif words[0] == "cancel":
        agent().CancelGetSecrets(
            path_of(n),
            words[2],
            reply_handler=lambda: print("cancelled", n, flush=True),
            error_handler=failed,
        )


loop = GLib.MainLoop()
lines.follow(loop, command)
print("ready", bus.get_unique_name(), flush=True)
loop.run()
