// Applet slots: nodes of a panel that reserve a rectangle in which another program's
// applet surface shows. The view registers each slot node with its key and handler; each
// frame the compositor's slot follows the node (made, moved, given up with the node), and
// what the compositor says of a slot comes back to the view's handler.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>

#include "platform/backend.hpp"
#include "veska/input/input.hpp"

namespace veska {

struct Runtime;
struct Surface_Ctx;

// What the compositor says of a slot; `key` is the key the view gave the slot.
struct Slot_Token {
    std::uint64_t key = 0;
    std::string token;  // the applet program attaches with it
};
struct Slot_Attached {
    std::uint64_t key = 0;
    std::uint32_t pid = 0;
};
struct Slot_Detached {
    std::uint64_t key = 0;
};
struct Slot_Size_Hint {
    std::uint64_t key = 0;
    float min = 0, preferred = 0;
};
using Slot_Event = std::variant<Slot_Token, Slot_Attached, Slot_Detached, Slot_Size_Hint>;

// Where a slot node's compositor slot stands: its handle (none before it was made), the
// rectangle and edge last sent, and whether making it failed (not tried again).
struct Slot_Place {
    platform::Slot slot{};
    platform::Rect rect{};
    platform::Edge edge{};
    bool failed = false;
};
struct Slot_Listener {
    Handler<Slot_Event> handler;
    std::uint64_t key = 0;
};
// A tree's slots. A place outlives its node until the next frame gives its slot back.
struct Applet_Slots {
    std::unordered_map<Node, Slot_Place, Node_Hash> places;
    Node_Map<Slot_Listener> listeners;
    explicit Applet_Slots(Tree& t) : listeners(t, Map_Phase::Forget) {}
};
Applet_Slots* slots_find(Tree& t);

// Registers n (a node laid out with `slot_measure`) as an applet slot with its key and the
// handler of its events; built on every view pass.
void applet_slot(Ui& ui, Node n, std::uint64_t key, const Handler<Slot_Event>& on_event);

// The frame's slot step: slots of dead or hidden nodes are given back, the others made or
// moved to their node's rectangle.
void slots_sync(Surface_Ctx& sc, platform::Backend& b);
// Gives every slot of the surface back (it closes or is made again elsewhere).
void slots_release(Surface_Ctx& sc, platform::Backend& b);
// A slot event of the backend, to the view that registered the slot.
void slot_event(Runtime& rt, const platform::Ev_Slot& e);

}  // namespace veska
