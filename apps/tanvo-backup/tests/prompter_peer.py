#!/usr/bin/env python3
"""A stand-in for the desktop's password prompter, as gnome-keyring asks it through its
internal prompter protocol (BeginPrompting, PerformPrompt, StopPrompting; the answer as
PromptReady on the caller's callback object, the password through the sx-aes-1 secret
exchange). The keyring daemon finds it through GNOME_KEYRING_TEST_PROMPTER.

  prompter_peer.py BUS_NAME MODE

  type PASSWORD  every password prompt is answered with PASSWORD
  cancel         every prompt is cancelled, as a user closing the dialog

Each prompt is printed, one line a prompt: "prompt TYPE MESSAGE".
"""
import base64
import hashlib
import hmac
import os
import subprocess
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = sys.argv[1]
MODE = sys.argv[2]
PASSWORD = sys.argv[3] if MODE == "type" else ""
PROMPTER = "org.gnome.keyring.internal.Prompter"
CALLBACK = "org.gnome.keyring.internal.Prompter.Callback"
# The 1536-bit MODP group of RFC 3526, generator 2.
PRIME = int(
    "ffffffffffffffffc90fdaa22168c234c4c6628b80dc1cd129024e088a67cc74020bbea63b139b22514a0879"
    "8e3404ddef9519b3cd3a431b302b0a6df25f14374fe1356d6d51c245e485b576625e7ec6f44c42e9a637ed6b"
    "0bff5cb6f406b7edee386bfb5a899fa5ae9f24117c4b1fe649286651ece45b3dc2007cb8a163bf0598da4836"
    "1c55d39a69163fa8fd24cf5f83655d23dca3ad961c62f356208552bb9ed529077096966d670c354e4abc9804"
    "f1746c08ca237327ffffffffffffffff", 16)
PRIME_BYTES = 192

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()


def say(*words):
    print(*words, flush=True)


def exchange_fields(text):
    fields = {}
    for line in str(text).splitlines():
        if "=" in line:
            k, v = line.split("=", 1)
            fields[k.strip()] = v.strip()
    return fields


def to_bytes(n, size=None):
    size = size or max(1, (n.bit_length() + 7) // 8)
    return n.to_bytes(size, "big")


PRIVATE = int.from_bytes(os.urandom(PRIME_BYTES), "big") % (PRIME - 2) + 1
PUBLIC = "[sx-aes-1]\npublic=%s\n" % base64.b64encode(to_bytes(pow(2, PRIVATE, PRIME), PRIME_BYTES)).decode()


def sealed(their_public_b64, secret):
    """Our public key and, when there is one, the secret encrypted with the key both sides
    derive."""
    theirs = int.from_bytes(base64.b64decode(their_public_b64), "big")
    shared = to_bytes(pow(theirs, PRIVATE, PRIME), PRIME_BYTES)
    prk = hmac.new(b"\0" * 32, shared, hashlib.sha256).digest()  # HKDF, no salt, no info
    key = hmac.new(prk, b"\x01", hashlib.sha256).digest()[:16]
    if secret is None:
        return PUBLIC
    iv = os.urandom(16)
    enc = subprocess.run(["openssl", "enc", "-aes-128-cbc", "-K", key.hex(), "-iv", iv.hex()], input=secret,
                         capture_output=True, check=True).stdout
    return PUBLIC + "secret=%s\niv=%s\n" % (base64.b64encode(enc).decode(), base64.b64encode(iv).decode())


def ready(sender, path, reply, exchange, properties=None):
    bus.call_async(sender, path, CALLBACK, "PromptReady", "sa{sv}s",
                   (reply, dbus.Dictionary(properties or {}, signature="sv"), exchange), None, lambda e: None)


class Prompter(dbus.service.Object):
    @dbus.service.method(PROMPTER, in_signature="o", out_signature="", sender_keyword="sender")
    def BeginPrompting(self, callback, sender=None):
        # Ready, with this side of the key exchange.
        GLib.idle_add(lambda: ready(sender, callback, "", PUBLIC) and False)

    @dbus.service.method(PROMPTER, in_signature="osa{sv}s", out_signature="", sender_keyword="sender")
    def PerformPrompt(self, callback, kind, properties, exchange, sender=None):
        say("prompt", kind, str(properties.get("message", "")))
        if MODE == "cancel":
            GLib.idle_add(lambda: ready(sender, callback, "", PUBLIC) and False)
            return
        theirs = exchange_fields(exchange).get("public", "")
        answer = sealed(theirs, PASSWORD.encode() if kind == "password" else None)
        # The strength the dialog would show (the keyring asks to confirm a blank password),
        # as the prompter's properties go: a variant in the variant.
        changed = {"password-strength": dbus.Int32(1 if PASSWORD else 0, variant_level=2)} if kind == "password" else {}
        GLib.idle_add(lambda: ready(sender, callback, "yes", answer, changed) and False)

    @dbus.service.method(PROMPTER, in_signature="o", out_signature="", sender_keyword="sender")
    def StopPrompting(self, callback, sender=None):
        bus.call_async(sender, callback, CALLBACK, "PromptDone", "", (), None, lambda e: None)


name = dbus.service.BusName(NAME, bus)
Prompter(bus, "/org/gnome/keyring/Prompter")
say("ready")
GLib.MainLoop().run()
