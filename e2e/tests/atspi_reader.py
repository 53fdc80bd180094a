#!/usr/bin/env python3
"""A screen reader's view of one program, through the AT-SPI client library itself.

Reads requests from standard input, one JSON array a line ([number, word, arguments...]),
and answers each with one line "= number JSON". Between requests it runs the library's
main context, so the events it listens for are heard while the test drives the program.

Words:
  app NAME SECONDS   wait for the application of that name (any, when empty)
  tree               every object of the application, as a reader reads it
  check              what a reader would stumble on, object by object (a list of lines)
  act PATH           the object's first action
  focus PATH         keyboard focus to the object
  set_value PATH V   the object's current value set; whether the library said it took
  attrs PATH OFFSET  the text attributes there as Orca's Insert+F asks them (the run with the
                     defaults, and where it starts and ends) and the object's defaults
  listen TYPE...     start hearing these event types
  heard              the events heard since the last time asked
"""

import json
import os
import select
import sys
import xml.etree.ElementTree as ET

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

import dbus  # noqa: E402

# The properties each interface has, as a reader's library reads them.
PROPERTIES = {
    "Accessible": ["Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId", "HelpText"],
    "Action": ["NActions"],
    "Selection": ["NSelectedChildren"],
    "Text": ["CharacterCount", "CaretOffset"],
    "Value": ["MinimumValue", "MaximumValue", "CurrentValue", "MinimumIncrement", "Text"],
    "Application": ["ToolkitName", "Version", "AtspiVersion", "Id"],
}

ACTING = {"push button", "button", "toggle button", "check box", "radio button", "menu item", "check menu item",
          "radio menu item", "page tab", "link", "combo box", "switch"}
TOGGLES = {"toggle button", "check box", "radio button", "check menu item", "radio menu item", "switch"}
TEXTS = {"entry", "text", "password text", "terminal"}
# A table's rows hold its items, the cells.
ITEMS = {"list item", "table cell", "tree item", "page tab"}
CONTAINERS = {"list", "table", "tree", "page tab list"}
# What a reader announces by its name: a control without one is read as its role alone.
NAMED = ACTING | TEXTS | {"slider", "spin button", "list item", "tree item", "table row", "list", "table", "tree",
                          "page tab list", "menu", "dialog", "progress bar", "scroll bar", "canvas"} - {"terminal"}
# What a reader announces as a grouping as it enters it, by its name: one without a name is noise.
GROUPINGS = {"panel", "grouping", "section"}
# Text a reader reads by itself, as a child: inside a control that says the same, it is read twice.
PLAIN_TEXT = {"label", "static"}

app = None
objects = {}  # path → accessible, from the last walk
heard = []
listeners = []


def path_of(acc):
    return acc.path


def states_of(acc):
    return sorted(Atspi.StateType(s).value_nick for s in acc.get_state_set().get_states())


def rect(r):
    return [r.x, r.y, r.width, r.height]


def frame_of(acc):
    """The frame an object lies in."""
    up = acc
    while up is not None and up.get_role_name() != "frame":
        up = up.get_parent()
    return up


def describe(acc, parent, index):
    """One object as a reader hears it; errors of the library are noted, not raised."""
    o = {"path": path_of(acc), "parent": path_of(parent) if parent else "", "index": index, "errors": []}

    def read(key, fn):
        try:
            o[key] = fn()
        except GLib.Error as e:
            o["errors"].append(f"{key}: {e.message}")

    read("role", acc.get_role_name)
    read("name", acc.get_name)
    read("description", acc.get_description)
    read("states", lambda: states_of(acc))
    read("interfaces", acc.get_interfaces)
    read("child_count", acc.get_child_count)
    read("index_in_parent", acc.get_index_in_parent)
    read("locale", acc.get_object_locale)
    read("accessible_id", acc.get_accessible_id)
    if hasattr(acc, "get_help_text"):
        read("help_text", acc.get_help_text)
    read("extents", lambda: rect(Atspi.Component.get_extents(acc, Atspi.CoordType.WINDOW)))
    ifaces = o.get("interfaces", [])
    if "Action" in ifaces:
        read("n_actions", lambda: Atspi.Action.get_n_actions(acc))
        read("actions", lambda: [Atspi.Action.get_action_name(acc, i)
                                 for i in range(Atspi.Action.get_n_actions(acc))])
        if o.get("n_actions", 0) > 0:
            read("key_binding", lambda: Atspi.Action.get_key_binding(acc, 0))
    if "Selection" in ifaces:
        read("n_selected", lambda: Atspi.Selection.get_n_selected_children(acc))
    if "Text" in ifaces:
        read("char_count", lambda: Atspi.Text.get_character_count(acc))
        read("text", lambda: Atspi.Text.get_text(acc, 0, -1))
        read("caret", lambda: Atspi.Text.get_caret_offset(acc))
        read("caret_box", lambda: rect(Atspi.Text.get_character_extents(
            acc, max(Atspi.Text.get_caret_offset(acc), 0), Atspi.CoordType.WINDOW)))
        if o.get("char_count", 0) > 0:
            read("first_box", lambda: rect(Atspi.Text.get_character_extents(acc, 0, Atspi.CoordType.WINDOW)))
            read("point_misses", lambda: point_misses(acc, o.get("text", "")))
        none = Atspi.TextClipType.NONE
        read("bounded_ranges", lambda: len(Atspi.Text.get_bounded_ranges(
            acc, 0, 0, 4000, 4000, Atspi.CoordType.WINDOW, none, none)))
    if "Value" in ifaces:
        read("value", lambda: [Atspi.Value.get_minimum_value(acc), Atspi.Value.get_current_value(acc),
                               Atspi.Value.get_maximum_value(acc), Atspi.Value.get_minimum_increment(acc)])
        read("value_text", lambda: Atspi.Value.get_text(acc))
    if "Table" in ifaces:
        def table():
            columns = Atspi.Table.get_n_columns(acc)
            headers = [Atspi.Table.get_column_header(acc, i) for i in range(columns)]
            return {"rows": Atspi.Table.get_n_rows(acc), "columns": columns,
                    "headers": [h.get_name() if h else "" for h in headers],
                    "header_paths": [path_of(h) if h else "" for h in headers],
                    "selected_rows": list(Atspi.Table.get_selected_rows(acc))}
        read("table", table)
    if "TableCell" in ifaces:
        def cell():
            ok, row, column = Atspi.TableCell.get_position(acc)
            table = Atspi.TableCell.get_table(acc)
            at = Atspi.Table.get_accessible_at(table, row, column) if table else None
            return {"position": [row, column] if ok else None, "table": path_of(table) if table else "",
                    "at": path_of(at) if at else "",
                    "spans": [Atspi.TableCell.get_row_span(acc), Atspi.TableCell.get_column_span(acc)],
                    "headers": [h.get_name() for h in Atspi.TableCell.get_column_header_cells(acc)],
                    "header_paths": [path_of(h) for h in Atspi.TableCell.get_column_header_cells(acc)]}
        read("cell", cell)
    return o


# Every object read is held, as a reader holds what it has presented: the library announces
# an object it lets go of as defunct to its own listeners, which would hide what the program says.
held = {}


def walk():
    held.update(objects)
    objects.clear()
    out = []

    def go(acc, parent, index, depth):
        objects[path_of(acc)] = acc
        o = describe(acc, parent, index)
        out.append(o)
        kids = []
        try:
            kids = [acc.get_child_at_index(i) for i in range(acc.get_child_count())]
        except GLib.Error as e:
            o["errors"].append(f"children: {e.message}")
        o["children"] = [path_of(k) for k in kids if k is not None]
        if depth < 40 and len(out) < 3000:
            for i, k in enumerate(kids):
                if k is not None:
                    go(k, acc, i, depth + 1)

    go(app, None, -1, 0)
    return out


def introspected(acc):
    """The interfaces and their properties as the object's introspection data lists them."""
    bus = dbus.bus.BusConnection(os.environ["AT_SPI_BUS_ADDRESS"])
    try:
        xml = bus.get_object(acc.app.bus_name, path_of(acc), introspect=False).Introspect(
            dbus_interface="org.freedesktop.DBus.Introspectable")
        got = {}
        for i in ET.fromstring(str(xml)).findall("interface"):
            got[i.get("name")] = {p.get("name") for p in i.findall("property")}
        return got
    finally:
        bus.close()


def point_misses(acc, text, most=40):
    """The characters (of the first few with a box) that the offset at their box's middle is not,
    in window and in screen coordinates: [index, offset in the window, offset on the screen]."""
    misses = []
    for i, ch in enumerate(text[:most]):
        if ch == "\n":
            continue
        at = []
        for coords in (Atspi.CoordType.WINDOW, Atspi.CoordType.SCREEN):
            box = Atspi.Text.get_character_extents(acc, i, coords)
            if box.width <= 0 or box.height <= 0:
                break
            at.append(Atspi.Text.get_offset_at_point(acc, box.x + box.width // 2, box.y + box.height // 2, coords))
        if len(at) == 2 and at != [i, i]:
            misses.append([i] + at)
    return misses


def check(tree):
    """What a reader would stumble on: one line an object and fault."""
    problems = []
    by_path = {o["path"]: o for o in tree}
    frames = {}
    seen_sets = {}
    for o in tree:
        what = f'{o.get("role")} "{o.get("name")}" {o["path"]}'
        def bad(text):
            problems.append(f"{what}: {text}")
        for e in o["errors"]:
            bad(e)
        role, states, ifaces = o.get("role", ""), o.get("states", []), o.get("interfaces", [])
        if o.get("child_count") != len(o.get("children", [])):
            bad(f'ChildCount {o.get("child_count")} but {len(o.get("children", []))} children')
        if o["parent"] and o.get("index_in_parent") != o["index"]:
            bad(f'index in parent {o.get("index_in_parent")}, child {o["index"]} of its parent')
        acc = objects.get(o["path"])
        if o["parent"] and acc is not None:
            p = acc.get_parent()
            if p is None or path_of(p) != o["parent"]:
                bad(f'Parent {path_of(p) if p else None}, a child of {o["parent"]}')
        # The introspection data names every interface and its properties.
        key = tuple(ifaces)
        if key not in seen_sets and acc is not None:
            seen_sets[key] = introspected(acc)
        listed = seen_sets.get(key, {})
        for i in ifaces:
            full = "org.a11y.atspi." + i
            if full not in listed:
                bad(f"introspection lists no {full}")
                continue
            for p in PROPERTIES.get(i, []):
                if p not in listed[full]:
                    bad(f"introspection lists no {i}.{p}")
        if role in ACTING and "enabled" in states:
            if o.get("n_actions", 0) < 1:
                bad(f'{o.get("n_actions", 0)} actions')
        if "Action" in ifaces and o.get("n_actions", 0) >= 1 and "click" not in o.get("actions", []):
            bad(f'actions {o.get("actions")}')
        if role in TOGGLES:
            if "checkable" not in states:
                bad("a toggle that is not checkable")
            if "pressed" in states:
                bad("a toggle that says pressed rather than checked")
        if role in TEXTS or "Text" in ifaces:
            if "Text" not in ifaces:
                bad("no Text")
            else:
                if o.get("char_count") != len(o.get("text", "")):
                    bad(f'CharacterCount {o.get("char_count")} for a text of {len(o.get("text", ""))}')
                if not 0 <= o.get("caret", 0) <= o.get("char_count", 0):
                    bad(f'caret {o.get("caret")} outside the text')
        if o.get("point_misses"):
            bad(f'the offset at a character\'s box is not the character ([index, window, screen]): {o["point_misses"]}')
        if role == "terminal" and "Value" in ifaces:
            bad("a terminal with a Value")
        if role in TEXTS and "showing" in states and "editable" in states:
            # The caret's character box stands inside the object, where a magnifier looks.
            box, (x, y, w, h) = o.get("caret_box", [0, 0, 0, 0]), o.get("extents", [0, 0, 0, 0])
            if box[3] <= 0 or not (x - 1 <= box[0] <= x + w + 1 and y - 1 <= box[1] and box[1] + box[3] <= y + h + 1):
                bad(f"character extents {box} for an object at {[x, y, w, h]}")
        if role in ITEMS and "selectable" not in states:
            up = [by_path.get(o["parent"], {})]
            up.append(by_path.get(up[0].get("parent", ""), {}))
            if any(u.get("role") in CONTAINERS for u in up):
                bad(f"an item of a {up[0].get('role')} that cannot be selected")
        if role == "table cell" and by_path.get(o["parent"], {}).get("role") == "table row" and "TableCell" not in ifaces:
            bad("a cell of a table row without TableCell")
        if "cell" in o:
            # The table finds the cell where the cell says it is, under the same column header.
            c = o["cell"]
            t = by_path.get(c["table"], {})
            if c["at"] != o["path"]:
                bad(f'the cell at {c["position"]} of its table is {c["at"] or "none"}')
            if t.get("role") != "table":
                bad(f'a cell of a {t.get("role")}')
            elif c["position"] and c["header_paths"] != t.get("table", {}).get("header_paths", [])[c["position"][1]:][:1]:
                bad(f'column headers {c["header_paths"]}, its table\'s {t.get("table", {}).get("header_paths")}')
            if c["spans"] != [1, 1]:
                bad(f'spans {c["spans"]}')
        if role in NAMED and "showing" in states and not o.get("name"):
            bad("no name")
        kids = o.get("children", [])
        if role in GROUPINGS and kids and not o.get("name"):
            bad(f"a {role} of {len(kids)} children without a name")
        if role in ACTING and len(kids) == 1:
            kid = by_path.get(kids[0], {})
            said = (kid.get("name") or kid.get("text") or "").strip()
            if kid.get("role") in PLAIN_TEXT and said and said == (o.get("name") or "").strip():
                bad(f'its only child, a {kid.get("role")}, repeats its name')
        if "Value" in ifaces and "value" in o:
            lo, now, hi, step = o["value"]
            if not lo <= now <= hi or step < 0:
                bad(f"value {o['value']}")
        if "Selection" in ifaces:
            n = o.get("n_selected", -1)
            selected = sum(1 for c in o.get("children", []) if "selected" in by_path.get(c, {}).get("states", []))
            if n != selected:
                bad(f"{n} selected children, {selected} children say selected")
        if role == "combo box" and not o.get("text") and not o.get("n_selected"):
            bad("a combo box that says no value")
        if role == "frame" and "active" in states:
            frames[o["path"]] = o.get("name")
    if len(frames) > 1:
        problems.append(f"{len(frames)} active frames: {sorted(frames.values())}")
    held = [f'{o.get("role")} "{o.get("name")}"' for o in tree if "focused" in o.get("states", [])]
    if len(held) > 1:
        problems.append(f"{len(held)} focused nodes: {held}")
    return problems


def find_app(name, seconds):
    global app
    desktop = Atspi.get_desktop(0)
    end = GLib.get_monotonic_time() + int(seconds * 1e6)
    while GLib.get_monotonic_time() < end:
        for i in range(desktop.get_child_count()):
            a = desktop.get_child_at_index(i)
            if a is not None and (not name or a.get_name() == name) and a.get_child_count() > 0:
                app = a
                return {"name": a.get_name(), "path": path_of(a)}
        pump(0.1)
    return {"error": f"no application {name!r}"}


def on_event(e):
    try:
        src = e.source
        heard.append({"type": e.type, "path": path_of(src) if src else "", "role": src.get_role_name() if src else "",
                      "name": src.get_name() if src else "", "detail1": e.detail1, "detail2": e.detail2,
                      "data": e.any_data if isinstance(e.any_data, (str, int, float, bool)) else str(e.any_data)})
    except GLib.Error as err:
        heard.append({"type": e.type, "error": err.message})


def pump(seconds):
    end = GLib.get_monotonic_time() + int(seconds * 1e6)
    ctx = GLib.MainContext.default()
    while True:
        while ctx.pending():
            ctx.iteration(False)
        left = end - GLib.get_monotonic_time()
        if left <= 0:
            return
        select.select([sys.stdin], [], [], min(left / 1e6, 0.02))
        if select.select([sys.stdin], [], [], 0)[0]:
            return


def answer(words):
    word, args = words[0], words[1:]
    if word == "app":
        return find_app(args[0], args[1])
    if app is None:
        return {"error": "no application yet"}
    if word == "tree":
        return walk()
    if word == "check":
        return check(walk())
    if word == "listen":
        for t in args:
            listener = Atspi.EventListener.new(on_event)
            listener.register(t)
            listeners.append(listener)
        return True
    if word == "heard":
        pump(0.05)
        out = list(heard)
        heard.clear()
        return out
    acc = objects.get(args[0]) if args else None
    if acc is None:
        return {"error": f"no object {args[0] if args else ''} in the last walk"}
    try:
        if word == "act":
            return Atspi.Action.do_action(acc, 0)
        if word == "focus":
            return Atspi.Component.grab_focus(acc)
        if word == "set_value":
            return Atspi.Value.set_current_value(acc, float(args[1]))
        if word == "attrs":
            run, start, end = Atspi.Text.get_attribute_run(acc, int(args[1]), True)
            return {"run": dict(run or {}), "start": start, "end": end,
                    "defaults": dict(Atspi.Text.get_default_attributes(acc) or {})}
    except GLib.Error as e:
        return {"error": e.message}
    return {"error": f"no word {word}"}


def main():
    Atspi.init()
    while True:
        pump(3600)  # until a request comes
        line = sys.stdin.readline()
        if not line:
            return
        line = line.strip()
        if not line:
            continue
        words = json.loads(line)
        try:
            out = answer(words[1:])
        except Exception as e:  # the test reads what went wrong
            out = {"error": f"{type(e).__name__}: {e}"}
        sys.stdout.write(f"= {words[0]} {json.dumps(out)}\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
