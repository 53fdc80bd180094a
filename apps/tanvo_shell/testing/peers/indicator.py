#!/usr/bin/env python3
"""A program's tray icon through libayatana-appindicator3 (its menu served by
libdbusmenu-glib): a solid picture and a menu of two entries (with --submenu a third,
"More", holding "Say more"). Prints "ready" once the indicator is set up and "chose ENTRY"
when an entry is activated.

  indicator.py ICON.png [--submenu]
"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("AyatanaAppIndicator3", "0.1")
from gi.repository import AyatanaAppIndicator3 as AppIndicator, Gtk  # noqa: E402

icon = os.path.abspath(sys.argv[1])
ind = AppIndicator.Indicator.new("tanvo-test-indicator", icon, AppIndicator.IndicatorCategory.APPLICATION_STATUS)
ind.set_title("Test indicator")
ind.set_status(AppIndicator.IndicatorStatus.ACTIVE)
menu = Gtk.Menu()
for label in ("Say hello", "Say goodbye"):
    item = Gtk.MenuItem(label=label)
    item.connect("activate", lambda _w, l=label: print("chose", l, flush=True))
    menu.append(item)
if "--submenu" in sys.argv[2:]:
    more = Gtk.MenuItem(label="More")
    sub = Gtk.Menu()
    say_more = Gtk.MenuItem(label="Say more")
    say_more.connect("activate", lambda _w: print("chose Say more", flush=True))
    sub.append(say_more)
    more.set_submenu(sub)
    menu.append(more)
menu.show_all()
ind.set_menu(menu)
print("ready", flush=True)
Gtk.main()
