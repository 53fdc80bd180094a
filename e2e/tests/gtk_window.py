#!/usr/bin/python3
# A GTK window for the look tests: `gtk_window.py 3|4 APP_ID` opens a 420×300 window of that
# GTK version with a header bar, a label, a suggested-action button, a check box that is on, a
# list with its first row selected and a link (GTK 3 draws the last three in the accent colour
# it is given), prints "shown" once it is on screen and then, on every change, the settings that
# follow the desktop's look (the theme's name; GTK 4's colour scheme and accent). Closing the
# window ends it.
import sys

import gi

version, app_id = sys.argv[1], sys.argv[2]
gi.require_version("Gtk", version + ".0")
from gi.repository import Gio, GLib, Gtk  # noqa: E402

GLib.set_prgname(app_id)  # GTK 3 gives the compositor its program name as the window's id


def build(app):
    win = Gtk.ApplicationWindow(application=app, title="GTK " + version)
    win.set_default_size(420, 300)
    header = Gtk.HeaderBar()
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=12)
    button = Gtk.Button(label="Go")
    label = Gtk.Label(label="The window's own text")
    check = Gtk.CheckButton(label="On")
    check.set_active(True)
    rows = Gtk.ListBox()
    for text in ("The selected row", "Another row"):
        row = Gtk.ListBoxRow()
        if version == "3":
            row.add(Gtk.Label(label=text))
            rows.add(row)
        else:
            row.set_child(Gtk.Label(label=text))
            rows.append(row)
    rows.select_row(rows.get_row_at_index(0))
    link = Gtk.Label()
    link.set_markup('<a href="https://example.org/">A link</a>')
    widgets = (label, button, check, rows, link)
    if version == "3":
        header.set_show_close_button(True)
        header.set_title("GTK 3")
        win.set_titlebar(header)
        button.get_style_context().add_class("suggested-action")
        for w in widgets:
            box.pack_start(w, False, False, 0)
        box.set_border_width(24)
        win.add(box)
        win.show_all()
    else:
        win.set_titlebar(header)
        button.add_css_class("suggested-action")
        for w in widgets:
            box.append(w)
        for side in ("top", "bottom", "start", "end"):
            getattr(box, "set_margin_" + side)(24)
        win.set_child(box)
        win.present()
    print("shown", flush=True)
    settings = Gtk.Settings.get_default()
    heard = ["gtk-theme-name"] + (["gtk-interface-color-scheme", "gtk-accent-color"] if version == "4" else [])

    def shown(value):
        return value.to_string() if hasattr(value, "to_string") else str(value)

    def tell(*_):
        print("settings:", " ".join(shown(settings.get_property(name)) for name in heard), flush=True)

    for name in heard:
        settings.connect("notify::" + name, tell)
    tell()


app = Gtk.Application(application_id=app_id, flags=Gio.ApplicationFlags.NON_UNIQUE)
app.connect("activate", build)
sys.exit(app.run([sys.argv[0]]))
