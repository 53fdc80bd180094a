#!/usr/bin/env python3
# A reader through libatspi that follows the focus as Orca does: the events of a burst are
# taken in once the burst is in, a focus before changes of children (Orca's priorities); the
# items of a list are kept from when they were first counted until a change of its children is
# taken in, and counted by the showing states libatspi holds of them. Prints "ready" once it
# listens, then at each focus "focus ROLE NAME" and, for a list or an item of one, "items N".

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

FOCUS, CHILDREN = 0, 1  # the order a burst is taken in
members = {}  # a list → its items as first counted
waiting = []  # the burst: (kind, order of coming, source)


def count(container):
    key = hash(container)
    if key not in members:
        kids = (container.get_child_at_index(i) for i in range(container.get_child_count()))
        members[key] = [k for k in kids if k is not None]
    shown = [k for k in members[key] if k.get_state_set().contains(Atspi.StateType.SHOWING)]
    print(f"items {len(shown)}", flush=True)


def take_in():
    burst = sorted(waiting, key=lambda w: (w[0], w[1]))
    waiting.clear()
    for kind, _, source in burst:
        if kind == CHILDREN:
            members.pop(hash(source), None)
            continue
        role = source.get_role_name()
        print(f"focus {role} {source.get_name()}", flush=True)
        if role == "list":
            count(source)
        elif role == "list item" and source.get_parent() is not None:
            count(source.get_parent())
    return False


def on_event(event):
    if event.type.startswith("object:children-changed"):
        kind = CHILDREN
    elif event.type == "object:state-changed:focused" and event.detail1 == 1:
        kind = FOCUS
    else:
        return
    waiting.append((kind, len(waiting), event.source))
    if len(waiting) == 1:
        GLib.idle_add(take_in)


Atspi.init()
listener = Atspi.EventListener.new(on_event)
for kind in ("object:state-changed", "object:children-changed"):
    listener.register(kind)
print("ready", flush=True)
# libatspi's own loop, as Orca runs it: only under it does libatspi keep what it was told of
# each object (names, states) and take the events' changes into that.
Atspi.event_main()
