#!/usr/bin/env python3
# The calls a reader makes through libatspi, each on every object of one application, whatever
# the object offers: the library must come back from every answer the application gives. Prints
# a line a call, "NAME PATH ok VALUE" or "NAME PATH error MESSAGE", and "done" once all came back.
# Arguments: the application's name, then the value to set on each object's Value.

import math
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

name, set_to = sys.argv[1], float(sys.argv[2])


def application():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            return app
    return None


def objects(root):
    out, todo = [], [root]
    while todo and len(out) < 200:
        o = todo.pop(0)
        out.append(o)
        for i in range(o.get_child_count()):
            c = o.get_child_at_index(i)
            if c is not None:
                todo.append(c)
    return out


# Every call takes the object; each is made whether or not the object has its interface.
CALLS = [
    ("set_current_value", lambda o: Atspi.Value.set_current_value(o, set_to)),
    ("set_current_value_nan", lambda o: Atspi.Value.set_current_value(o, math.nan)),
    ("get_current_value", lambda o: Atspi.Value.get_current_value(o)),
    ("get_maximum_value", lambda o: Atspi.Value.get_maximum_value(o)),
    ("get_minimum_increment", lambda o: Atspi.Value.get_minimum_increment(o)),
    ("get_value_text", lambda o: Atspi.Value.get_text(o)),
    ("get_character_count", lambda o: Atspi.Text.get_character_count(o)),
    ("get_caret_offset", lambda o: Atspi.Text.get_caret_offset(o)),
    ("set_caret_offset", lambda o: Atspi.Text.set_caret_offset(o, 3)),
    ("get_text", lambda o: Atspi.Text.get_text(o, 0, -1)),
    ("get_string_at_offset", lambda o: Atspi.Text.get_string_at_offset(o, 0, Atspi.TextGranularity.LINE).content),
    ("get_offset_at_point", lambda o: Atspi.Text.get_offset_at_point(o, 5, 5, Atspi.CoordType.WINDOW)),
    ("set_selection", lambda o: Atspi.Text.set_selection(o, 0, 0, 2)),
    ("get_n_actions", lambda o: Atspi.Action.get_n_actions(o)),
    ("do_action", lambda o: Atspi.Action.do_action(o, 0)),
    ("get_n_selected_children", lambda o: Atspi.Selection.get_n_selected_children(o)),
    ("get_n_rows", lambda o: Atspi.Table.get_n_rows(o)),
    ("get_cell_position", lambda o: Atspi.TableCell.get_position(o)),
    ("get_extents", lambda o: Atspi.Component.get_extents(o, Atspi.CoordType.SCREEN).width),
    ("scroll_to", lambda o: Atspi.Component.scroll_to(o, Atspi.ScrollType.ANYWHERE)),
    ("set_text_contents", lambda o: Atspi.EditableText.set_text_contents(o, "x")),
    ("get_n_links", lambda o: Atspi.Hypertext.get_n_links(o)),
    ("get_document_locale", lambda o: Atspi.Document.get_locale(o)),
    ("get_image_size", lambda o: Atspi.Image.get_image_size(o).x),
    ("get_attributes", lambda o: len(o.get_attributes())),
    ("get_relation_set", lambda o: len(o.get_relation_set())),
    ("get_help_text", lambda o: o.get_help_text()),
    ("get_accessible_id", lambda o: o.get_accessible_id()),
]


def main():
    Atspi.init()
    app = application()
    if app is None:
        print(f"no application {name}", flush=True)
        return 1
    for o in objects(app):
        for call, do in CALLS:
            try:
                print(f"{call} {o.path} ok {do(o)}", flush=True)
            except GLib.Error as e:
                print(f"{call} {o.path} error {e.message}", flush=True)
            except (AttributeError, TypeError, NotImplementedError) as e:
                print(f"{call} {o.path} error {type(e).__name__}: {e}", flush=True)
    print("done", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
