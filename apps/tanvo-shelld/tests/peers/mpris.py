#!/usr/bin/env python3
"""An MPRIS player for the media tests: mpris.py SUFFIX [DESKTOP_ENTRY] owns
org.mpris.MediaPlayer2.SUFFIX and reads commands from standard input, one a line,
answering each with "done N" once its PropertiesChanged is sent:

  status Playing|Paused|Stopped
  meta TITLE|ARTIST[,ARTIST…]|LENGTH_AS_DOUBLE_OR_-
  desktop ENTRY
  invalidate      PropertiesChanged naming Metadata as invalidated, for a new GetAll

Calls of its methods are printed as "called NAME".
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"


class Player(dbus.service.Object):
    def __init__(self, bus, entry):
        super().__init__(bus, "/org/mpris/MediaPlayer2")
        self.props = {
            ROOT: {"Identity": "Test player", "DesktopEntry": entry, "CanRaise": True},
            PLAYER: {
                "PlaybackStatus": "Stopped",
                "Metadata": dbus.Dictionary({}, signature="sv"),
                "Position": dbus.Int64(42_000_000),
                "CanGoNext": True,
                "CanGoPrevious": False,
                "CanPlay": True,
                "CanPause": True,
                "CanSeek": False,
                "CanControl": True,
            },
        }

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.props[interface][name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self.props.get(interface, {}), signature="sv")

    @dbus.service.signal(dbus.PROPERTIES_IFACE, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def change(self, interface, **values):
        self.props[interface].update(values)
        self.PropertiesChanged(interface, dbus.Dictionary(values, signature="sv"), dbus.Array([], signature="s"))

    def called(self, name):
        print("called", name, flush=True)

    @dbus.service.method(PLAYER)
    def PlayPause(self):
        self.called("PlayPause")

    @dbus.service.method(PLAYER)
    def Next(self):
        self.called("Next")

    @dbus.service.method(PLAYER)
    def Previous(self):
        raise dbus.DBusException("There's nothing before", name="org.example.Error.NoPrevious")

    @dbus.service.method(ROOT)
    def Raise(self):
        self.called("Raise")


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    player = Player(bus, sys.argv[2] if len(sys.argv) > 2 else "")
    name = dbus.service.BusName("org.mpris.MediaPlayer2." + sys.argv[1], bus)
    count = [0]

    def on_input(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        command, _, arg = line.strip().partition(" ")
        if command == "status":
            player.change(PLAYER, PlaybackStatus=arg)
        elif command == "meta":
            title, artist, length = arg.split("|")
            meta = {"xesam:title": title, "xesam:artist": dbus.Array(artist.split(","), signature="s")}
            if length != "-":
                meta["mpris:length"] = dbus.Double(float(length))
            player.change(PLAYER, Metadata=dbus.Dictionary(meta, signature="sv"))
        elif command == "desktop":
            player.change(ROOT, DesktopEntry=arg)
        elif command == "invalidate":
            player.props[PLAYER]["Metadata"] = dbus.Dictionary({"xesam:title": "Fetched"}, signature="sv")
            player.PropertiesChanged(PLAYER, dbus.Dictionary({}, signature="sv"), ["Metadata"])
        count[0] += 1
        print("done", count[0], flush=True)
        return True

    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    print("ready", name.get_name(), flush=True)
    loop.run()


main()
