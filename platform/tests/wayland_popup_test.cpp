// Popups against the scripted server: the positioner each description makes, the
// configure handshake, the regions on the card, repositioning and grabs.
#include <wayland-server-protocol.h>

#include "platform/tests/wl_fixture.hpp"
#include "xdg-shell-server-protocol.h"

namespace {

using namespace wltest;
using testkit::Wl_Server_State;

// Fixture with a 400 by 300 parent window. popup and configure each wait for the far side, so a
// test can read the server's records or the log right after them.
struct Popups : Client {
    Surface parent{};
    void open(const testkit::Wl_Server_Options& o = {}) {
        connect(o);
        parent = window({}, 400, 300);
        settle();
        // The parent's own configures are dropped here, so that the popup tests can count events
        // from zero.
        log.clear();
    }
    // Compares the popup count before and after, since creation returns before the server has seen
    // the requests. It returns a value, so it uses EXPECT where configure can use ASSERT.
    Surface popup(const Popup_Desc& d) {
        std::size_t before = 0;
        server.run([&](auto& s) { before = s.objects_of("xdg_popup").size(); });
        Surface id = b->popup_create(*b, d);
        EXPECT_NE(id, Surface::None);
        EXPECT_TRUE(server.wait([&](auto& s) { return s.objects_of("xdg_popup").size() > before; }));
        return id;
    }
    // The requests of the n-th positioner made.
    std::vector<std::string> positioner(std::size_t n) {
        // The record outlives the positioner, so the requests can be read after its destroy. With
        // no n-th positioner the result is empty.
        std::vector<std::string> out;
        server.run([&](auto& s) {
            if (auto* o = s.object("xdg_positioner", n)) out = o->requests;
        });
        return out;
    }
    // Configures the n-th live popup and waits for its Ev_Popup_Configure.
    void configure(std::size_t n, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
        // An earlier configure may already be in the log, so the wait is for one more than now.
        std::size_t seen = log.count<Ev_Popup_Configure>();
        server.run([&](auto& s) { s.configure_popup(*s.popup(n), x, y, w, h); });
        ASSERT_TRUE(pump_until([&](const Log& l) { return l.count<Ev_Popup_Configure>() > seen; }));
    }
};
using WaylandPopup = Popups;

// Leaves placement and alignment at their defaults, which put the card below the anchor with the
// left edges in line. The table counts on this wherever it calls below alone.
Popup_Desc below(Rect anchor, float gap, float inset, Vec2 card, float margin) {
    return {.anchor = anchor, .card = card, .gap = gap, .margin = margin, .inset = inset};
}

// The window geometry sent to the compositor is the card grown by the inset on all sides. The
// anchor rectangle is changed to match, so that the card, not the geometry around it, ends up at
// the gap and alignment asked for.
TEST_F(WaylandPopup, PositionerPlacesTheWindowGeometryWhereTheCardBelongs) {
    struct Case {
        const char* what;
        Popup_Desc d;
        std::vector<std::string> sent;  // the positioner's requests, up to its destruction
    };
    // Both helpers take the description by value and return the changed copy, so cases can be
    // built inside the table.
    auto at = [](Popup_Desc d) {
        d.placement = Popup_Placement::At;
        return d;
    };
    auto with = [](Popup_Desc d, Popup_Placement p, Popup_Align a) {
        d.placement = p;
        d.align = a;
        return d;
    };
    Popup_Desc offset = below({0, 0, 10, 10}, 0, 0, {50, 20}, 0);
    offset.offset = {2.5f, -2.5f};
    // First case: the size is 100 + 2 × 8 = 116 by 50 + 2 × 8 = 66. The gap left over is 12 - 8 =
    // 4, so the anchor runs from 20 - 4 = 16 for 5 + 2 × 4 = 13 rows, and its left edge moves to
    // 10 - 8 = 2. In the second case 4 - 8 is negative and the rectangle would turn inside out,
    // hence the span of one pixel. Adjustment 11 is sliding both ways (1 + 2) and flipping
    // vertically (8).
    Case cases[] = {
        {"below, start",
         below({10, 20, 30, 5}, 12, 8, {100, 50}, 12),
         {"set_size 116 66", "set_anchor_rect 2 16 38 13", "set_anchor 6", "set_gravity 8",
          "set_constraint_adjustment 11", "set_offset 0 0", "set_reactive", "destroy"}},
        {"a gap smaller than the inset: a one-pixel span centred on the anchor",
         below({10, 20, 30, 5}, 4, 8, {100, 50}, 12),
         {"set_size 116 66", "set_anchor_rect 2 22 38 1", "set_anchor 6", "set_gravity 8",
          "set_constraint_adjustment 11", "set_offset 0 0", "set_reactive", "destroy"}},
        {"at an empty anchor",
         at(below({5, 5, 0, 0}, 0, 8, {40, 30}, 8)),
         {"set_size 56 46", "set_anchor_rect -3 -3 16 16", "set_anchor 5", "set_gravity 8",
          "set_constraint_adjustment 15", "set_offset 0 0", "set_reactive", "destroy"}},
        {"a zero-width anchor at the end",
         with(below({10, 0, 0, 10}, 0, 0, {40, 30}, 0), Popup_Placement::Below, Popup_Align::End),
         {"set_size 40 30", "set_anchor_rect 9 0 2 10", "set_anchor 8", "set_gravity 6", "set_constraint_adjustment 11",
          "set_offset 0 0", "set_reactive", "destroy"}},
        {"an inset larger than the margin acts as the margin",
         with(below({0, 0, 10, 10}, 6, 20, {40, 30}, 6), Popup_Placement::Above, Popup_Align::Center),
         {"set_size 52 42", "set_anchor_rect -6 0 22 10", "set_anchor 1", "set_gravity 1",
          "set_constraint_adjustment 11", "set_offset 0 0", "set_reactive", "destroy"}},
        {"a negative inset acts as 0",
         with(below({0, 0, 10, 10}, 3, -5, {40, 30}, 6), Popup_Placement::Right, Popup_Align::Start),
         {"set_size 40 30", "set_anchor_rect -3 0 16 10", "set_anchor 7", "set_gravity 8",
          "set_constraint_adjustment 7", "set_offset 0 0", "set_reactive", "destroy"}},
        {"offsets round halves away from zero",
         offset,
         {"set_size 50 20", "set_anchor_rect 0 0 10 10", "set_anchor 6", "set_gravity 8",
          "set_constraint_adjustment 11", "set_offset 3 -3", "set_reactive", "destroy"}},
        {"an alignment outside the enum anchors nowhere",
         with(below({0, 0, 10, 10}, 0, 0, {40, 30}, 0), Popup_Placement::Left, static_cast<Popup_Align>(7)),
         {"set_size 40 30", "set_anchor_rect 0 0 10 10", "set_anchor 0", "set_gravity 0", "set_constraint_adjustment 7",
          "set_offset 0 0", "set_reactive", "destroy"}},
    };
    open();
    // Each popup makes one positioner, so the case number also serves as the positioner's index.
    std::size_t n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set here because the table is built before open has made the parent.
        c.d.parent = parent;
        Surface id = popup(c.d);
        EXPECT_EQ(positioner(n++), c.sent);
        b->surface_destroy(*b, id);
    }
}

TEST_F(WaylandPopup, ConfigureReportsTheCardAndAcknowledgesAtOnce) {
    open();
    Popup_Desc d = below({10, 20, 30, 5}, 12, 8, {100, 50}, 12);
    d.parent = parent;
    Surface id = popup(d);
    // The position is that of the window geometry, so the inset is added to reach the card: 2 + 8
    // = 10 and 29 + 8 = 37, and 37 is 20 + 5 + 12. The card's size is 116 - 16 by 66 - 16.
    configure(0, 2, 29, 116, 66);
    auto placed = log.all<Ev_Popup_Configure>();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].surface, id);
    EXPECT_EQ(placed[0].pos, (Vec2{10, 37}));  // twelve pixels below the anchor
    EXPECT_EQ(placed[0].size, (Vec2{100, 50}));
    auto conf = log.all<Ev_Configure>();
    ASSERT_EQ(conf.size(), 1u);
    // 100 + 2 × 12 by 50 + 2 × 12: the surface has room for the margin on each side.
    EXPECT_EQ(conf[0].size, (Vec2{124, 74}));  // card and margin
    // acknowledged before the toolkit drew anything
    EXPECT_TRUE(server.wait([](auto& s) { return s.popup(0)->acks.size() == 1; }));
    server.run([&](auto& s) {
        auto* p = s.popup(0);
        // The margin around the card is part of the surface, so the whole cannot be declared
        // opaque.
        EXPECT_FALSE(p->opaque);
        ASSERT_EQ(p->input_region.size(), 1u);  // the card alone takes input
        // The card starts one margin into the surface. Clicks on the margin itself then go to
        // whatever lies beneath.
        EXPECT_EQ(p->input_region[0].x, 12);
        EXPECT_EQ(p->input_region[0].w, 100);
        EXPECT_EQ(p->input_region[0].h, 50);
    });
    // The serial has already been answered, but the toolkit still makes this call before it draws,
    // as it does for other surfaces.
    b->surface_ack_configure(*b, id);
    settle();
    server.run([&](auto& s) {
        auto g = s.popup(0)->window_geometry;
        // Starts at margin minus inset, 12 - 8 = 4, and is the size the positioner asked for.
        EXPECT_EQ(g, (std::array<std::int32_t, 4>{4, 4, 116, 66}));  // the card grown by the inset
    });
}

// Growing a card gives its surface spare room, so that further growth or shrinking need not change
// the buffer each time. The steps depend on each other: the last one checks the size left behind
// by the one before.
TEST_F(WaylandPopup, CardsGrowWithHeadroomAndZeroSizesKeepTheRequest) {
    open();
    Popup_Desc d = below({0, 0, 20, 20}, 0, 0, {100, 50}, 12);
    d.parent = parent;
    popup(d);
    configure(0, 5, 7, 0, 0);  // no size: the requested card, at the given place
    EXPECT_EQ(log.all<Ev_Popup_Configure>().back().pos, (Vec2{5, 7}));
    EXPECT_EQ(log.all<Ev_Popup_Configure>().back().size, (Vec2{100, 50}));
    EXPECT_EQ(log.all<Ev_Configure>().back().size, (Vec2{124, 74}));
    // Only the width grows past the first card, so only it gets the headroom; the height stays at
    // 50 + 24 = 74.
    configure(0, 5, 7, 120, 50);
    EXPECT_EQ(log.all<Ev_Configure>().back().size, (Vec2{174, 74}));  // 24 + 1.25 × 120
    configure(0, 5, 7, 100, 50);
    EXPECT_EQ(log.all<Ev_Popup_Configure>().back().size, (Vec2{100, 50}));
    EXPECT_EQ(log.all<Ev_Configure>().back().size, (Vec2{174, 74}));  // shrinking keeps the buffer
}

// Callers give anchors relative to the parent's card, while the protocol counts from the parent's
// window geometry. The parent's inset is therefore added on the way out and taken off again on the
// way back.
TEST_F(WaylandPopup, NestedPopupsCountTheParentsInsetBothWays) {
    open();
    Popup_Desc outer = below({0, 0, 20, 20}, 0, 8, {100, 50}, 12);
    outer.parent = parent;
    Surface first = popup(outer);
    // The parent popup needs its own configure before a child is placed on it.
    configure(0, 0, 0, 116, 66);
    Popup_Desc inner = below({0, 0, 20, 20}, 0, 0, {40, 30}, 0);
    inner.parent = first;
    inner.placement = Popup_Placement::Right;
    popup(inner);
    // The parent's card lies 8 pixels inside its geometry, so the anchor at 0, 0 becomes 8, 8. The
    // child has no inset or gap, so the size stays 20 by 20.
    EXPECT_EQ(positioner(1)[1], "set_anchor_rect 8 8 20 20");  // in the parent's window geometry
    // 28 is the anchor's right edge, 8 + 20. Less the parent's inset this reads 20, 0 in the card.
    configure(1, 28, 8, 40, 30);
    EXPECT_EQ(log.all<Ev_Popup_Configure>().back().pos, (Vec2{20, 0}));  // back in the parent's card
    server.run([&](auto& s) {
        auto lines = s.log_of(s.popup(1)->xdg_surface);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines[0].starts_with("get_popup"));
        // The spaces on both sides make the name match as a whole argument, so a longer number
        // with the same start does not pass.
        EXPECT_NE(lines[0].find(" " + s.name_of(s.popup(0)->xdg_surface) + " "), std::string::npos);
    });
}

TEST_F(WaylandPopup, RepositionCountsTokensAndNeedsVersion3) {
    open();
    Popup_Desc d = below({0, 0, 20, 20}, 4, 0, {100, 50}, 0);
    d.parent = parent;
    Surface id = popup(d);
    d.anchor = {30, 0, 20, 20};
    // The two calls are alike on purpose: each must still send a request with a token of its own,
    // counting up from 1.
    EXPECT_TRUE(b->popup_reposition(*b, id, d));
    EXPECT_TRUE(b->popup_reposition(*b, id, d));
    settle();
    server.run([&](auto& s) {
        auto& req = s.popup(0)->popup->requests;
        ASSERT_EQ(req.size(), 2u);
        EXPECT_TRUE(req[0].starts_with("reposition xdg_positioner#"));
        EXPECT_TRUE(req[0].ends_with(" 1"));
        EXPECT_TRUE(req[1].ends_with(" 2"));
    });
    // Positioner 0 belonged to the creation, so 1 is from the first reposition. A gap of 4 above
    // and below turns rows 0 to 20 into -4 to 24, a height of 28.
    EXPECT_EQ(positioner(1)[1], "set_anchor_rect 30 -4 20 28");
    EXPECT_FALSE(b->popup_reposition(*b, parent, d));  // not a popup
}

// Version 2 of the shell has neither reposition nor reactive positioners. The call has to report
// false, and creation has to leave set_reactive out.
TEST_F(WaylandPopup, OldPopupsCannotReposition) {
    open({.wm_base_version = 2});
    Popup_Desc d = below({0, 0, 20, 20}, 0, 0, {100, 50}, 0);
    d.parent = parent;
    Surface id = popup(d);
    EXPECT_FALSE(b->popup_reposition(*b, id, d));
    auto sent = positioner(0);
    // Guards the index below: the size is unsigned, so subtracting 2 from a shorter list would
    // wrap around.
    ASSERT_GE(sent.size(), 2u);
    // The last entry is destroy, so the one before it shows where the setup ended.
    EXPECT_EQ(sent[sent.size() - 2], "set_offset 0 0");  // no set_reactive below version 3
}

TEST_F(WaylandPopup, GrabsQuoteTheLatestSerial) {
    open();
    server.run([&](auto& s) {
        // The two enters carry different serials, 10 and then 12, so the grab shows which one was
        // quoted.
        wl_pointer_send_enter(s.pointers[0], 10, s.window()->surface, 0, 0);
        // The enter event requires an array even when no key is held. It is released after
        // sending, as the event has been written out by then.
        wl_array keys;
        wl_array_init(&keys);
        wl_keyboard_send_enter(s.keyboards[0], 12, s.window()->surface, &keys);
        wl_array_release(&keys);
    });
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Focus>() > 0; }));
    // Entering does not count as input, so this serial is still 0 and the grab has to fall back on
    // the latest enter.
    ASSERT_EQ(state().input_serial, 0u);
    Popup_Desc d = below({0, 0, 20, 20}, 0, 0, {100, 50}, 0);
    d.parent = parent;
    d.grab = true;
    popup(d);
    server.run([&](auto& s) {
        auto& req = s.popup(0)->popup->requests;
        ASSERT_EQ(req.size(), 1u);
        EXPECT_TRUE(req[0].starts_with("grab wl_seat#"));
        EXPECT_TRUE(req[0].ends_with(" 12"));  // the keyboard's enter came last
    });
    // The same description without the grab must leave the popup object untouched. The first popup
    // is still live, so this one is at index 1.
    d.grab = false;
    popup(d);
    server.run([&](auto& s) { EXPECT_TRUE(s.popup(1)->popup->requests.empty()); });
}

TEST_F(WaylandPopup, DismissalIsReportedAndLeavesThePopup) {
    open();
    Popup_Desc d = below({0, 0, 20, 20}, 0, 0, {100, 50}, 0);
    d.parent = parent;
    Surface id = popup(d);
    server.run([&](auto& s) { xdg_popup_send_popup_done(s.popup(0)->popup->resource); });
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Popup_Done>() > 0; }));
    EXPECT_EQ(log.all<Ev_Popup_Done>()[0].surface, id);
    // Dismissal only raises the event; the surface keeps its slot until the toolkit destroys it.
    // Handle n sits in slot n - 1.
    EXPECT_NE(state().surfaces[static_cast<std::size_t>(id) - 1], nullptr);
}

// A layer surface is not an xdg_surface and cannot be passed as a popup's parent. The popup is
// made with a null parent, and the layer surface then adopts it through its own get_popup.
TEST_F(WaylandPopup, LayerParentsAttachThroughTheLayerSurface) {
    open({.layer_shell_version = 4});
    Surface bar = b->surface_create(*b, {.kind = Surface_Kind::Layer, .size = {400, 30}});
    ASSERT_TRUE(server.wait([](auto& s) { return s.layer(0) != nullptr; }));
    Popup_Desc d = below({0, 0, 20, 20}, 0, 0, {100, 50}, 0);
    d.parent = bar;
    popup(d);
    settle();
    server.run([&](auto& s) {
        auto lines = s.log_of(s.layer(0)->layer_surface);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with("get_popup xdg_popup#"));
        auto popups = s.log_of(s.popup(0)->xdg_surface);
        ASSERT_FALSE(popups.empty());
        EXPECT_NE(popups[0].find(" nil xdg_positioner#"), std::string::npos);  // made without a parent
    });
    // No surface has this handle, so creation fails with None.
    EXPECT_EQ(b->popup_create(*b, {.parent = static_cast<Surface>(99)}), Surface::None);
}

}  // namespace
