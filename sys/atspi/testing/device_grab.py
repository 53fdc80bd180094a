#!/usr/bin/env python3
# A reader's key device through libatspi as Orca makes one on Wayland (the legacy device, which
# hears the registry's keystroke listeners): it grabs its own modifier key, Insert, by keysym
# and keycode with no modifiers, as Orca grabs its Orca key. Prints "ready" once the grab is
# in, then a line a key heard: "press|release keysym keycode modifiers".

import os

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

INSERT, INSERT_KEYCODE = 0xFF63, 118

Atspi.init()
device = Atspi.Device.new_full("org.gnome.Orca")
grab = Atspi.KeyDefinition()
grab.keysym, grab.keycode, grab.modifiers = INSERT, INSERT_KEYCODE, 0
if device.add_key_grab(grab, None) == 0:
    raise SystemExit("the device took no grab")


def heard(kind):
    def on(_device, keycode, keysym, modifiers, _text):
        print(f"{kind} {keysym} {keycode} {modifiers}", flush=True)

    return on


device.connect("key-pressed", heard("press"))
device.connect("key-released", heard("release"))
print("ready", type(device).__name__, os.environ.get("DISPLAY", ""), flush=True)
GLib.MainLoop().run()
