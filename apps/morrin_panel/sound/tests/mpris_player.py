#!/usr/bin/env python3
"""A small MPRIS media player for the now-playing tests, on python3-dbus.

  mpris_player.py NAME STATUS ARTIST TITLE

Owns org.mpris.MediaPlayer2.NAME, reports STATUS (Playing, Paused or Stopped) and the
metadata, and prints "called MEMBER" for every player method it is asked for (Next,
Previous, PlayPause…), flushed, so the test reads its log. Prints "ready" once it owns
its name.
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
PROPS = "org.freedesktop.DBus.Properties"

name, status, artist, title = sys.argv[1:5]


class Player(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/mpris/MediaPlayer2")
        self.status = status

    def props(self, interface):
        if interface == ROOT:
            return {"Identity": name, "CanQuit": False, "CanRaise": False, "HasTrackList": False,
                    "SupportedUriSchemes": dbus.Array([], signature="s"),
                    "SupportedMimeTypes": dbus.Array([], signature="s")}
        meta = dbus.Dictionary({"mpris:trackid": dbus.ObjectPath("/track/1"),
                                "xesam:title": title,
                                "xesam:artist": dbus.Array([artist], signature="s")}, signature="sv")
        return {"PlaybackStatus": self.status, "Metadata": meta, "CanGoNext": True,
                "CanGoPrevious": True, "CanPlay": True, "CanPause": True, "CanControl": True,
                "CanSeek": False, "Position": dbus.Int64(0), "Volume": 1.0, "Rate": 1.0,
                "MinimumRate": 1.0, "MaximumRate": 1.0, "LoopStatus": "None", "Shuffle": False}

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.props(interface)[prop]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.props(interface)

    @dbus.service.method(PROPS, in_signature="ssv")
    def Set(self, interface, prop, value):
        pass

    def called(self, member):
        print("called " + member, flush=True)

    @dbus.service.method(PLAYER)
    def Next(self):
        self.called("Next")

    @dbus.service.method(PLAYER)
    def Previous(self):
        self.called("Previous")

    @dbus.service.method(PLAYER)
    def PlayPause(self):
        self.called("PlayPause")

    @dbus.service.method(PLAYER)
    def Play(self):
        self.called("Play")

    @dbus.service.method(PLAYER)
    def Pause(self):
        self.called("Pause")

    @dbus.service.method(PLAYER)
    def Stop(self):
        self.called("Stop")


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
player = Player(bus)
owned = dbus.service.BusName(ROOT + "." + name, bus)
print("ready", flush=True)
GLib.MainLoop().run()
