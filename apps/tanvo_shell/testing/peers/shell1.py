#!/usr/bin/env python3
"""A stand-in org.tanvo.Shell1 for the shell's tests: the nine module interfaces with
scriptable properties and signals, named errors, and a call log.

Every method call on a module interface is printed as "called INTERFACE.MEMBER ARGS" (one
line, flushed). The test drives it through org.tanvo.Test at /org/tanvo/Test:

  Set(iface, name, value)       sets a property and emits PropertiesChanged for it
  Burst(n)                      n PropertiesChanged of Audio OutputVolume, values 1..n / 100
  Pairing(address, id)          a confirmation request of Bluetooth, passkey 123456
  Secrets(id, kind, name, fields) a secrets request of Network
  Emit(iface, member, sig, args) emits a signal on /org/tanvo/Shell1
  Die()                         exits at once (used during a call to end in the middle)
  DieInCall(iface, member)      the next call of that member exits before answering
"""
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PATH = "/org/tanvo/Shell1"
PFX = "org.tanvo.Shell1."

PROPS = {
    "Audio": {
        "OutputAvailable": True, "Output": "speakers", "OutputDescription": "Speakers",
        "OutputPort": "", "OutputVolume": 0.5, "OutputMuted": False,
        "Outputs": dbus.Array([dbus.Struct(("speakers", "Speakers"))], signature="(ss)"),
        "OutputModes": dbus.Array([], signature="(sssssb)"),
        "InputAvailable": False, "Input": "", "InputDescription": "", "InputPort": "",
        "InputVolume": 0.0, "InputMuted": False,
        "Inputs": dbus.Array([], signature="(ss)"),
        "InputInUseBy": dbus.Array([], signature="s"),
    },
    "Brightness": {"Available": True, "Brightness": 0.4},
    "Power": {"BatteryPresent": False, "Profile": "balanced",
              "Profiles": dbus.Array(["balanced", "performance"], signature="s")},
    "Media": {"Player": "", "Status": ""},
    "Notifications": {"DoNotDisturb": False, "Count": dbus.UInt32(0)},
    "Network": {"Available": True, "State": "connected", "WifiStrength": dbus.Byte(70),
                "Networks": dbus.Array([], signature="(sysbb)"),
                "Tunnels": dbus.Array([], signature="(ssssbs)")},
    "Bluetooth": {"Available": True, "Powered": True,
                  "Devices": dbus.Array([], signature="(sssbby)")},
    "Radios": {"Available": True, "Airplane": False},
    "Badges": {"Badges": dbus.Array([], signature="(sxbdbb)")},
}

die_in = set()


def log(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def text_of(v):
    if isinstance(v, dbus.Dictionary):
        return "{" + ",".join(f"{k}={v[k]}" for k in v) + "}"
    return str(v)


class Shell(dbus.service.Object):
    def called(self, iface, member, *args):
        log("called %s.%s %s" % (iface, member, " ".join(text_of(a) for a in args)))
        if (iface, member) in die_in:
            os._exit(3)

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="s", out_signature="a{sv}")
    def GetAll(self, iface):
        short = iface[len(PFX):] if iface.startswith(PFX) else None
        if short not in PROPS:
            raise dbus.exceptions.DBusException("no such interface", name="org.freedesktop.DBus.Error.UnknownInterface")
        return dbus.Dictionary(PROPS[short], signature="sv")

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ssv")
    def Set(self, iface, name, value):
        self.called("Properties", "Set", iface, name, value)
        PROPS[iface[len(PFX):]][name] = value
        self.PropertiesChanged(iface, {name: value}, [])

    @dbus.service.signal("org.freedesktop.DBus.Properties", signature="sa{sv}as")
    def PropertiesChanged(self, iface, changed, invalidated):
        pass

    @dbus.service.method(PFX + "Audio", in_signature="d")
    def SetOutputVolume(self, v):
        self.called("Audio", "SetOutputVolume", v)

    @dbus.service.method(PFX + "Network", in_signature="")
    def WatchSecrets(self):
        self.called("Network", "WatchSecrets")

    @dbus.service.method(PFX + "Network", in_signature="ua{ss}")
    def ProvideSecrets(self, rid, secrets):
        self.called("Network", "ProvideSecrets", rid, secrets)

    @dbus.service.method(PFX + "Network", in_signature="")
    def Scan(self):
        self.called("Network", "Scan")

    @dbus.service.method(PFX + "Network", in_signature="s")
    def Connect(self, name):
        self.called("Network", "Connect", name)
        raise dbus.exceptions.DBusException("There's no such network", name="org.tanvo.Shell1.Error.NotFound")

    @dbus.service.method(PFX + "Bluetooth", in_signature="")
    def WatchPairing(self):
        self.called("Bluetooth", "WatchPairing")

    @dbus.service.method(PFX + "Bluetooth", in_signature="ubs")
    def AnswerPairing(self, rid, accept, typed):
        self.called("Bluetooth", "AnswerPairing", rid, accept, typed)

    @dbus.service.method(PFX + "Bluetooth", in_signature="s")
    def Pair(self, address):
        self.called("Bluetooth", "Pair", address)

    @dbus.service.method(PFX + "Notifications", in_signature="", out_signature="a(ussssssasysxbb)")
    def List(self):
        self.called("Notifications", "List")
        return dbus.Array([dbus.Struct((dbus.UInt32(7), "app", "", "", "", "Listed", "", dbus.Array([], signature="s"),
                                        dbus.Byte(1), "", dbus.Int64(0), False, False))],
                          signature="(ussssssasysxbb)")

    @dbus.service.method(PFX + "Notifications", in_signature="u")
    def Dismiss(self, nid):
        self.called("Notifications", "Dismiss", nid)


class Control(dbus.service.Object):
    def __init__(self, bus, shell):
        super().__init__(bus, "/org/tanvo/Test")
        self.shell = shell

    @dbus.service.method("org.tanvo.Test", in_signature="ssv")
    def Set(self, iface, name, value):
        PROPS[iface][name] = value
        self.shell.PropertiesChanged(PFX + iface, {name: value}, [])

    @dbus.service.method("org.tanvo.Test", in_signature="u")
    def Burst(self, n):
        for i in range(1, n + 1):
            PROPS["Audio"]["OutputVolume"] = i / 100.0
            self.shell.PropertiesChanged(PFX + "Audio", {"OutputVolume": dbus.Double(i / 100.0)}, [])

    @dbus.service.method("org.tanvo.Test", in_signature="su")
    def Pairing(self, address, rid):
        msg = dbus.lowlevel.SignalMessage(PATH, PFX + "Bluetooth", "PairingRequested")
        msg.append(dbus.UInt32(rid), address, "Headphones", "confirm", dbus.UInt32(123456), signature="usssu")
        self.connection.send_message(msg)

    @dbus.service.method("org.tanvo.Test", in_signature="ussas")
    def Secrets(self, rid, kind, name, fields):
        msg = dbus.lowlevel.SignalMessage(PATH, PFX + "Network", "SecretsRequested")
        msg.append(dbus.UInt32(rid), kind, name, dbus.Array(fields, signature="s"), False, signature="ussasb")
        self.connection.send_message(msg)

    @dbus.service.method("org.tanvo.Test", in_signature="ss")
    def DieInCall(self, iface, member):
        die_in.add((iface, member))

    @dbus.service.method("org.tanvo.Test", in_signature="")
    def Die(self):
        os._exit(3)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("org.tanvo.Shell1", bus, do_not_queue=True)
    shell = Shell(bus, PATH)
    Control(bus, shell)
    log("ready " + bus.get_unique_name())
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
