// Applet slots over a recording backend: made at their node's place, moved with it, given
// back when the node hides or goes, not tried again after a refusal, and the compositor's
// events delivered to the view's handler with the slot's key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veska/surface/slots.hpp"
#include "veska/testing/view_rig.hpp"
#include "veska/widgets/widgets.hpp"

using namespace vr;
namespace pf = platform;

namespace {

// The log and the refusal switch are shared by all rigs, because the callbacks capture nothing.
// Each constructor resets both, so set refuse after making the rig, and read the log before making
// another.
struct Slot_Rig : View_Rig {
    static inline std::vector<std::string> log;
    static inline bool refuse = false;
    float x = 10, width = 100;
    bool shown = true, present = true;
    Node node{};
    Slot_Rig() : View_Rig({800, 30}) {
        log.clear();
        refuse = false;
        f.b.caps.set(pf::Cap::Applet_Slots);
        // An entry reads surface, edge, x and width: "create 1 0 10,100" is surface 1, edge 0, x
        // 10, width 100.
        f.b.slot_create = [](pf::Backend&, pf::Surface s, pf::Edge e, pf::Rect r) {
            log.push_back("create " + std::to_string(unsigned(s)) + " " + std::to_string(int(e)) + " " +
                          std::to_string(int(r.x)) + "," + std::to_string(int(r.w)));
            // A default result is the refusal. A success gives slot 7 each time, so a slot made
            // again has the same number as the one destroyed.
            return refuse ? pf::Slot_Result{} : pf::Slot_Result{pf::Slot(7), true};
        };
        f.b.slot_set_geometry = [](pf::Backend&, pf::Slot s, pf::Edge, pf::Rect r) {
            log.push_back("move " + std::to_string(unsigned(s)) + " " + std::to_string(int(r.x)));
        };
        f.b.slot_destroy = [](pf::Backend&, pf::Slot s) { log.push_back("destroy " + std::to_string(unsigned(s))); };
        view = [this](Ui& ui) {
            Node row = box(ui, {.key = 1});
            // The left padding is what moves the slot's node: x at 40 gives "move 7 40".
            replace_layout(ui, row, {.axis = Axis::Row, .padding = {0, 0, 0, x}});
            scope_open(ui, row, std::source_location::current());
            if (present) {
                // The node's key 5 and the slot's key 0xAB below are separate; events report the
                // slot's.
                node = box(ui, {.width = width, .height = 20, .key = 5});
                set_hidden(ui.tree, node, !shown);
                // Packs the kind of event and the slot's key into one message: kind 3 with key
                // 0xAB (171) gives 3171.
                applet_slot(ui, node, 0xAB, handler_fn(+[](const Ev<Slot_Event>& ev) {
                                return it::Msg{int(ev.value.index()) * 1000 +
                                               int(std::visit([](const auto& e) { return e.key; }, ev.value))};
                            }));
            }
            close_scope(ui);
        };
    }
    // The slots take their place from the laid-out nodes, so the sync has to follow the build.
    void frame() {
        build();
        slots_sync(sc(), f.b);
    }
};

using Strings = std::vector<std::string>;

}  // namespace

TEST(Slots, FollowTheirNode) {
    Slot_Rig r;
    r.frame();
    EXPECT_EQ(r.log, Strings{"create 1 0 10,100"}) << "the top edge of a wide surface";
    r.frame();
    EXPECT_EQ(r.log.size(), 1u) << "nothing moved: nothing sent";
    r.x = 40;
    r.frame();
    EXPECT_EQ(r.log.back(), "move 7 40");
    // Hiding and removing both destroy the slot, but a hidden node is still declared and gets a
    // new slot when shown. A node that is gone also loses its recorded place, checked at the end.
    r.shown = false;
    r.frame();
    EXPECT_EQ(r.log.back(), "destroy 7");
    r.shown = true;
    r.frame();
    EXPECT_EQ(r.log.back(), "create 1 0 40,100") << "shown again: a new slot";
    r.present = false;
    r.frame();
    EXPECT_EQ(r.log.back(), "destroy 7");
    EXPECT_TRUE(slots_find(r.t())->places.empty()) << "the place goes with its node";
}

TEST(Slots, ARefusedSlotIsNotAskedForAgain) {
    Slot_Rig r;
    Slot_Rig::refuse = true;
    r.frame();
    r.frame();
    // Two frames, one create: the refusal is remembered. This must be checked before the next rig
    // is made, since its constructor clears the shared log.
    EXPECT_EQ(r.log, Strings{"create 1 0 10,100"});
    Slot_Rig none;
    none.f.b.caps = {};
    none.frame();
    EXPECT_TRUE(none.log.empty()) << "a backend without applet slots";
}

TEST(Slots, EventsReachTheViewWithTheSlotsKey) {
    Slot_Rig r;
    r.frame();
    testing::internal::CaptureStderr();
    r.rt.debug_events = true;
    dispatch_event(r.rt, pf::Ev_Slot{pf::Slot(7), pf::Slot_Event_Kind::Token, "secret-token"});
    dispatch_event(r.rt, pf::Ev_Slot{pf::Slot(7), pf::Slot_Event_Kind::Size_Hint, {}, 0, 24, 80});
    dispatch_event(r.rt, pf::Ev_Slot{pf::Slot(9), pf::Slot_Event_Kind::Attached, {}, 42});  // not ours
    std::string trace = testing::internal::GetCapturedStderr();
    // Three events but two messages: slot 9 belongs to no node here, so it reaches no handler and
    // shows only in the trace.
    EXPECT_EQ(it::take(r.ui()), (std::vector<int>{0 * 1000 + 0xAB, 3 * 1000 + 0xAB}));
    EXPECT_EQ(trace.find("secret-token"), std::string::npos) << "the trace never shows a token";
    EXPECT_NE(trace.find("slot 9: Attached"), std::string::npos) << trace;
}
