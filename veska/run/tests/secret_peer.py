#!/usr/bin/env python3
"""A stand-in Secret Service for the keyring client's tests of prompts and failures that a
real keyring cannot be made to show. It speaks only the plain session, and prints each call
it receives, one a line, on standard output.

  secret_peer.py MODE

  locked-dismiss  the item is locked; its unlock prompt is dismissed by the user, after a
                  forged Completed (not dismissed) from another connection
  locked-accept   the same, but the user accepts: the item unlocks
  silent          the item is locked and its prompt never completes
  three-fail      three items match; deleting the second fails
"""
import os
import sys

import dbus
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

MODE = sys.argv[1]
SERVICE = "org.freedesktop.Secret.Service"
ITEM = "org.freedesktop.Secret.Item"
PROMPT = "org.freedesktop.Secret.Prompt"
LOCKED_ITEM = "/org/freedesktop/secrets/collection/login/1"
PROMPT_PATH = "/org/freedesktop/secrets/prompt/p1"
THREE = ["/org/freedesktop/secrets/collection/login/%d" % i for i in (1, 2, 3)]

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
forger = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
state = {"unlocked": False}


def say(*words):
    print(*words, flush=True)


def completed(conn, dismissed):
    m = dbus.lowlevel.SignalMessage(PROMPT_PATH, PROMPT, "Completed")
    m.append(dbus.Boolean(dismissed), dbus.String("", variant_level=1), signature="bv")
    conn.send_message(m)
    conn.flush()


class Service(dbus.service.Object):
    @dbus.service.method(SERVICE, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, _input):
        say("open", algorithm)
        if algorithm != "plain":
            raise dbus.exceptions.DBusException("only plain here", name="org.freedesktop.DBus.Error.NotSupported")
        return dbus.String("", variant_level=1), dbus.ObjectPath("/org/freedesktop/secrets/session/s1")

    @dbus.service.method(SERVICE, in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, attributes):
        say("search", ",".join("%s=%s" % kv for kv in sorted(attributes.items())))
        if MODE == "three-fail":
            return dbus.Array(THREE, signature="o"), dbus.Array([], signature="o")
        if state["unlocked"]:
            return dbus.Array([LOCKED_ITEM], signature="o"), dbus.Array([], signature="o")
        return dbus.Array([], signature="o"), dbus.Array([LOCKED_ITEM], signature="o")

    @dbus.service.method(SERVICE, in_signature="ao", out_signature="aoo")
    def Unlock(self, paths):
        say("unlock", ",".join(paths))
        return dbus.Array([], signature="o"), dbus.ObjectPath(PROMPT_PATH)


class Prompt(dbus.service.Object):
    @dbus.service.method(PROMPT, in_signature="s", out_signature="")
    def Prompt(self, _window):
        say("prompt")
        if MODE == "silent":
            return
        GLib.timeout_add(50, lambda: completed(forger, False) and False)

        def answer():
            if MODE == "locked-accept":
                state["unlocked"] = True
            completed(bus, MODE != "locked-accept")
            return False

        GLib.timeout_add(400, answer)


class Item(dbus.service.Object):
    @dbus.service.method(ITEM, in_signature="o", out_signature="(oayays)")
    def GetSecret(self, session):
        say("get", self._object_path)
        return (session, dbus.ByteArray(b""), dbus.ByteArray(b"from the stand-in"), "text/plain")

    @dbus.service.method(ITEM, in_signature="", out_signature="o")
    def Delete(self):
        say("delete", self._object_path)
        if MODE == "three-fail" and self._object_path == THREE[1]:
            raise dbus.exceptions.DBusException("no", name="org.freedesktop.Secret.Error.NoSuchObject")
        return dbus.ObjectPath("/")


name = dbus.service.BusName("org.freedesktop.secrets", bus)
Service(bus, "/org/freedesktop/secrets")
Prompt(bus, PROMPT_PATH)
for path in THREE:
    Item(bus, path)
say("ready", forger.get_unique_name())
GLib.MainLoop().run()
