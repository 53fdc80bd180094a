#!/usr/bin/env python3
"""A hand-written status-notifier item for the tray's tests, on python3-dbus.

  sni_item.py CONFIG.json

CONFIG holds "commands" (a FIFO the commands below are read from), "props" (item properties; "IconPixmap" and "AttentionIconPixmap" as lists of
[width, height, "RRGGBBAA"] filled with that colour, or [width, height, byte count] for a
wrong count), "menu" (a tree of {"id", "props", "children"}), "register" (the string given
to RegisterStatusNotifierItem; "@path" gives the object path only, default: the bus name
it owns, "name"), "fdo_only" (the kde interface answers with an error), "layout_delay_ms"
(GetLayout answers that late) and "path".

Every method call to it is printed as "called INTERFACE.MEMBER ARGS", answered or not. Lines of the commands FIFO:
  emit MEMBER [MEMBER...]   emits those item signals back to back
  set KEY JSON              sets a property
  layout PARENT             emits LayoutUpdated(1, PARENT)
  animate MS                every MS milliseconds (0: never again) swaps the icon between two
                            colours, emits NewIcon and prints "changed T" (T: CLOCK_MONOTONIC ms)
  quit
"""
import json
import os
import sys
import time

import dbus
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

KDE = "org.kde.StatusNotifierItem"
FDO = "org.freedesktop.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"

cfg = json.load(open(sys.argv[1]))
path = cfg.get("path", "/StatusNotifierItem")


def log(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def pixmaps(spec):
    out = dbus.Array([], signature="(iiay)")
    for w, h, fill in spec:
        if isinstance(fill, int):
            data = bytes(fill)
        else:
            r, g, b, a = (int(fill[i:i + 2], 16) for i in range(0, 8, 2))
            data = bytes([a, r, g, b]) * (w * h)
        out.append(dbus.Struct((dbus.Int32(w), dbus.Int32(h), dbus.ByteArray(data)), signature="iiay"))
    return out


def prop_value(key, v):
    if key in ("IconPixmap", "AttentionIconPixmap"):
        return pixmaps(v)
    if key == "Menu":
        return dbus.ObjectPath(v)
    if key == "ToolTip":
        return dbus.Struct((v[0], pixmaps([]), v[1], v[2]), signature="sa(iiay)ss")
    if key == "ItemIsMenu":
        return dbus.Boolean(v)
    return v


props = {k: prop_value(k, v) for k, v in cfg.get("props", {}).items()}


def node_of(n, depth):
    # The children of a level beyond the recursion asked for are not sent; as with
    # libdbusmenu, "children-display" still says that it has some.
    kids = dbus.Array([], signature="v")
    if depth != 0:
        for c in n.get("children", []):
            kids.append(node_of(c, depth - 1))
    pr = dbus.Dictionary({}, signature="sv")
    if n.get("children"):
        pr["children-display"] = "submenu"
    for k, v in n.get("props", {}).items():
        pr[k] = dbus.Int32(v) if k == "toggle-state" else v
    return dbus.Struct((dbus.Int32(n.get("id", 0)), pr, kids), signature="ia{sv}av")


def find(n, id_):
    if n.get("id", 0) == id_:
        return n
    for c in n.get("children", []):
        f = find(c, id_)
        if f:
            return f
    return None


class Item(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, path)
        if "menu" in cfg:
            Menu(bus, cfg["props"].get("Menu", "/Menu"))

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, iface):
        if iface == KDE and cfg.get("fdo_only"):
            raise dbus.exceptions.DBusException("no such interface", name="org.freedesktop.DBus.Error.UnknownInterface")
        return dbus.Dictionary(props, signature="sv")

    @dbus.service.method(KDE, in_signature="ii")
    def Activate(self, x, y):
        pass

    @dbus.service.method(KDE, in_signature="ii")
    def SecondaryActivate(self, x, y):
        pass

    @dbus.service.method(KDE, in_signature="ii")
    def ContextMenu(self, x, y):
        pass

    @dbus.service.method(KDE, in_signature="is")
    def Scroll(self, delta, orientation):
        pass

    @dbus.service.signal(KDE, signature="")
    def NewIcon(self):
        pass

    @dbus.service.signal(KDE, signature="")
    def NewTitle(self):
        pass

    @dbus.service.signal(KDE, signature="s")
    def NewStatus(self, status):
        pass


class Menu(dbus.service.Object):
    def __init__(self, bus, at):
        super().__init__(bus, at)
        Menu.me = self

    @dbus.service.method(MENU, in_signature="iias", out_signature="u(ia{sv}av)", async_callbacks=("ok", "err"))
    def GetLayout(self, parent, depth, names, ok, err):
        n = find(cfg["menu"], parent)
        if n is None:
            err(dbus.exceptions.DBusException("no such entry", name="org.freedesktop.DBus.Error.InvalidArgs"))
            return

        def answer():
            ok(dbus.UInt32(1), node_of(n, depth))
            log(f"answered GetLayout {parent}")
            return False

        delay = cfg.get("layout_delay_ms", 0)
        if delay:
            GLib.timeout_add(delay, answer)
        else:
            answer()

    @dbus.service.method(MENU, in_signature="i", out_signature="b")
    def AboutToShow(self, id_):
        return False

    @dbus.service.method(MENU, in_signature="isvu")
    def Event(self, id_, name, data, ts):
        pass

    @dbus.service.signal(MENU, signature="ui")
    def LayoutUpdated(self, revision, parent):
        pass


def on_line(source, condition):
    global pending
    pending += os.read(source, 4096).decode()
    while "\n" in pending:
        line, pending = pending.split("\n", 1)
        if not command(line):
            return False
    return True


def command(line):
    words = line.split()
    if not words:
        return True
    if words[0] == "emit":
        for m in words[1:]:
            if m == "NewStatus":
                item.NewStatus(props.get("Status", "Active"))
            else:
                getattr(item, m)()
    elif words[0] == "set":
        key = words[1]
        props[key] = prop_value(key, json.loads(line.split(None, 2)[2]))
    elif words[0] == "layout":
        Menu.me.LayoutUpdated(dbus.UInt32(2), dbus.Int32(int(words[1])))
    elif words[0] == "animate":
        animate(int(words[1]))
    elif words[0] == "quit":
        loop.quit()
        return False
    log(f"done {words[0]}")
    return True


timer = 0
frame = 0


def step():
    global frame
    frame += 1
    props["IconPixmap"] = pixmaps([[22, 22, "20a040ff" if frame % 2 == 0 else "a04020ff"]])
    log(f"changed {int(time.monotonic() * 1000)}")
    item.NewIcon()
    return True


def animate(ms):
    global timer
    if timer:
        GLib.source_remove(timer)
        timer = 0
    if ms > 0:
        timer = GLib.timeout_add(ms, step)


def on_message(bus, m):
    if m.get_type() == 1 and m.get_destination() in (bus.get_unique_name(), name):
        args = " ".join(str(a) for a in m.get_args_list())
        log(f"called {m.get_interface()}.{m.get_member()} {args}".rstrip())
    # A filter that returns nothing swallows the message: the objects must still answer it.
    return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = cfg.get("name", "org.tanvo.TestItem")
bus.add_message_filter(on_message)
item = Item(bus)
bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
reg = cfg.get("register", name)
if reg == "@path":
    reg = path
if reg:
    watcher = bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", introspect=False)
    watcher.RegisterStatusNotifierItem(reg, dbus_interface="org.kde.StatusNotifierWatcher")
log("ready " + bus.get_unique_name())
loop = GLib.MainLoop()
pending = ""
if "commands" in cfg:
    # Opened for writing too, so the FIFO never reads as ended.
    GLib.io_add_watch(os.open(cfg["commands"], os.O_RDWR), GLib.IO_IN, on_line)
loop.run()
