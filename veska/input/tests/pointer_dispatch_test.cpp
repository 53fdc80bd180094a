// The run loop's pointer dispatch: click series, wheel steps with their remainder, Shift
// and zoom, scroll containers, surfaces that are not open, and the leave rule.
#include <gtest/gtest.h>

#include "veska/input/input_dispatch.hpp"
#include "veska/run/runtime.hpp"
#include "veska/testing/input_helpers.hpp"
#include "veska/edit/text_area.hpp"

using namespace it;
namespace pf = platform;

namespace {

struct Loop {
    pf::Backend b;
    Runtime rt;
    Surface_Ctx* sc = nullptr;
    Node area{}, inner{}, scroller{};
    Loop() {
        b.name = "fake";
        rt.backend = &b;
        auto s = std::make_unique<Surface_Ctx>();
        s->surface = pf::Surface(1);
        s->ui = std::make_unique<Ui>();
        sc = s.get();
        rt.surfaces.push_back(std::move(s));
        Ui& ui = *sc->ui;
        build_begin(ui);
        scroller = vt::group(ui);
        area = vt::group(ui);
        inner = vt::leaf(ui);
        end(ui);
        end(ui);
        build_finish(ui);
        place(ui, ui.tree.root, {0, 0, 300, 300});
        place(ui, scroller, {0, 0, 300, 300});
        place(ui, area, {0, 0, 100, 100});
        place(ui, inner, {10, 10, 20, 20});
    }
    Ui& ui() { return *sc->ui; }
    void send(const pf::Event& e) { dispatch_event(rt, e); }
    void press(std::uint32_t t, Vec2 p, pf::Mouse_Button b = pf::Mouse_Button::Left) {
        send(pf::Ev_Pointer_Button{pf::Surface(1), b, true, {p.x, p.y}, {}, 1, t});
        send(pf::Ev_Pointer_Button{pf::Surface(1), b, false, {p.x, p.y}, {}, 2, t});
    }
};

Msg scroll_msg(const Ev<Scroll>& e) {
    return Msg{int(e.value.steps[0]) * 100 + int(e.value.steps[1]) * 10 + (e.value.delta.x != 0 ? 1 : 0)};
}

}  // namespace

TEST(Pointer_Dispatch, ClickSeriesCountsPresses) {
    struct Step {
        std::uint32_t t;
        Vec2 p;
        pf::Mouse_Button b;
        int clicks;
    } steps[] = {
        {1000, {50, 50}, pf::Mouse_Button::Left, 1},
        {1400, {54, 54}, pf::Mouse_Button::Left, 2},   // 400 ms, 4 px: the series goes on
        {1800, {58, 54}, pf::Mouse_Button::Left, 3},
        {2201, {58, 54}, pf::Mouse_Button::Left, 1},   // 401 ms
        {2300, {62.5f, 54}, pf::Mouse_Button::Left, 1},  // 4.5 px
        {2400, {62.5f, 54}, pf::Mouse_Button::Right, 1},  // another button
        {2300, {62.5f, 54}, pf::Mouse_Button::Right, 1},  // earlier than the last press
    };
    Loop l;
    Input_State& in = input_of(l.ui());
    for (const Step& s : steps) {
        l.press(s.t, s.p, s.b);
        EXPECT_EQ(in.clicks, s.clicks) << s.t;
    }
}

TEST(Pointer_Dispatch, WheelStepsCarryTheirRemainder) {
    Loop l;
    Ui& ui = l.ui();
    pointer_area(ui, l.area, {.on_scroll = handler_fn(scroll_msg)});
    auto wheel = [&](float dx, float dy, pf::Mods mods = {}) {
        l.send(pf::Ev_Scroll{pf::Surface(1), {dx, dy}, {15, 15}, false, mods});
    };
    wheel(0, 30);
    wheel(0, 30);
    wheel(0, -30);
    wheel(0, -30);
    EXPECT_EQ(take(ui), (std::vector<int>{0, 10, 0, -10}));  // 12 carried, then -18, then -48
    wheel(0, -30);
    EXPECT_EQ(take(ui), (std::vector<int>{0}));
    wheel(0, 48, {pf::Mod::Shift});  // Shift turns a vertical wheel sideways
    EXPECT_EQ(take(ui), (std::vector<int>{101}));
    wheel(10, 60, {pf::Mod::Shift});  // a diagonal swipe keeps both
    EXPECT_EQ(take(ui), (std::vector<int>{1}));  // 10 across, 30 down: no whole notch yet
    EXPECT_TRUE(l.sc->frame_wanted);
}

TEST(Pointer_Dispatch, CtrlWheelZoomsAndElseScrollsTheNearestContainerThatMoves) {
    Loop l;
    Ui& ui = l.ui();
    zoom_register(ui, l.area, handler_fn(+[](const Ev<float>& e) { return Msg{int(e.value)}; }));
    l.send(pf::Ev_Scroll{pf::Surface(1), {0, 48}, {15, 15}, false, {pf::Mod::Ctrl}});
    EXPECT_EQ(take(ui), (std::vector<int>{-48}));
    node_get(ui.tree, l.area)->set(Node_Flag::Scroll_H);
    node_get(ui.tree, l.scroller)->set(Node_Flag::Scroll_V);
    Scroll_State& inner = ui.tree.scrolls[l.area];
    inner.content = {500, 100};
    inner.viewport = {100, 100};
    inner.offset = {400, 0};  // at its end
    Scroll_State& outer = ui.tree.scrolls[l.scroller];
    outer.content = {300, 900};
    outer.viewport = {300, 300};
    l.sc->frame_wanted = false;
    // A horizontal-only area takes a plain wheel sideways; at its end the outer one moves.
    l.send(pf::Ev_Scroll{pf::Surface(1), {0, 20}, {15, 15}, false, {}});
    EXPECT_EQ(ui.tree.scrolls[l.scroller].offset, (Vec2{0, 20}));
    EXPECT_TRUE(l.sc->frame_wanted);
    ui.tree.scrolls[l.area].offset = {100, 0};
    l.send(pf::Ev_Scroll{pf::Surface(1), {0, 20}, {15, 15}, false, {}});
    EXPECT_EQ(ui.tree.scrolls[l.area].offset, (Vec2{120, 0}));
    EXPECT_EQ(ui.tree.scrolls[l.scroller].offset, (Vec2{0, 20}));
}

TEST(Pointer_Dispatch, EventsForOtherSurfacesAndPopupLeaves) {
    Loop l;
    Ui& ui = l.ui();
    hoverable(ui, l.inner, handler_fn(bool_msg));
    l.send(pf::Ev_Pointer_Motion{pf::Surface(7), {15, 15}, 0, {}});
    EXPECT_TRUE(take(ui).empty());
    l.send(pf::Ev_Pointer_Enter{pf::Surface(1), {15, 15}});
    EXPECT_TRUE(take(ui).empty());  // entering tells no hover handler
    l.send(pf::Ev_Pointer_Motion{pf::Surface(1), {16, 15}, 5, {}});
    EXPECT_EQ(take(ui), (std::vector<int>{1}));
    Input_State& in = input_of(ui);
    EXPECT_EQ(in.pointer_surface, pf::Surface(1));
    l.rt.now_ms = 77;
    l.send(pf::Ev_Pointer_Leave{pf::Surface(1)});
    EXPECT_EQ(take(ui), (std::vector<int>{0}));
    EXPECT_EQ(in.pointer_surface, pf::Surface::None);
    EXPECT_EQ(in.left_at_ms, 77);
}

namespace {

void view_two_buttons(void*, Ui& ui) {
    for (std::uint64_t key : {11u, 12u}) {
        Node n = vt::leaf(ui, key);
        clickable(ui, n, {.on_click = m(int(key))});
    }
}

}  // namespace

TEST(Input_Loop, FocusCommandAndPanelsThatGainTheKeyboard) {
    Loop l;
    App_Core app;
    app.view = view_two_buttons;
    l.rt.app = &app;
    l.sc->focus_asked = 12;
    l.sc->view_wanted = true;
    view_pass(l.rt);
    Ui& ui = l.ui();
    ASSERT_TRUE(node_live(ui.tree, ui.tree.focus));
    EXPECT_EQ(node_get(ui.tree, ui.tree.focus)->key, 12u);
    EXPECT_EQ(l.sc->focus_asked, 0u);  // done

    // A layer surface that gains the keyboard with nothing focused focuses its first control.
    set_focus(ui, no_node, false);
    l.sc->desc.kind = pf::Surface_Kind::Layer;
    l.send(pf::Ev_Focus{pf::Surface(1), true});
    EXPECT_TRUE(ui.tree.keyboard_on);
    EXPECT_TRUE(l.sc->view_wanted);
    view_pass(l.rt);
    ASSERT_TRUE(node_live(ui.tree, ui.tree.focus));
    EXPECT_EQ(node_get(ui.tree, ui.tree.focus)->key, 11u);
    EXPECT_TRUE(ui.tree.focus_visible);
    // Not after a press, and never for a window.
    for (auto kind : {pf::Surface_Kind::Layer, pf::Surface_Kind::Window}) {
        set_focus(ui, no_node, false);
        l.sc->desc.kind = kind;
        l.send(pf::Ev_Focus{pf::Surface(1), false});
        if (kind == pf::Surface_Kind::Layer) l.press(10, {250, 250});
        l.send(pf::Ev_Focus{pf::Surface(1), true});
        l.sc->view_wanted = true;
        view_pass(l.rt);
        EXPECT_EQ(ui.tree.focus, no_node);
    }
    // Nor when the keyboard goes from the panel to one of its popups (a popover a press
    // opened a build before): the panel's first control would show a ring behind it.
    l.sc->desc.kind = pf::Surface_Kind::Layer;
    auto popup = std::make_unique<Popup_Ctx>();
    popup->surface = pf::Surface(2);
    popup->node = node_new(ui.tree, Kind_Tag::Box, std::source_location::current());
    node_insert_before(ui.tree, ui.tree.overlay, popup->node, no_node);
    l.sc->popups.push_back(std::move(popup));
    l.send(pf::Ev_Focus{pf::Surface(1), false});
    l.send(pf::Ev_Focus{pf::Surface(2), true});
    EXPECT_TRUE(ui.tree.keyboard_on);
    l.sc->view_wanted = true;
    view_pass(l.rt);
    EXPECT_EQ(ui.tree.focus, no_node);
    // Nor when it comes back from the closing popup (its leave seen while its surface is
    // still there): the focus stays as the popup's closing left it, without a ring.
    l.send(pf::Ev_Focus{pf::Surface(2), false});
    l.send(pf::Ev_Focus{pf::Surface(1), true});
    EXPECT_TRUE(ui.tree.keyboard_on);
    l.sc->view_wanted = true;
    view_pass(l.rt);
    EXPECT_EQ(ui.tree.focus, no_node);
    // Given the keyboard later, with no popup in between, it focuses its first control again.
    l.send(pf::Ev_Focus{pf::Surface(1), false});
    l.sc->view_wanted = true;
    view_pass(l.rt);
    l.send(pf::Ev_Focus{pf::Surface(1), true});
    l.sc->view_wanted = true;
    view_pass(l.rt);
    ASSERT_TRUE(node_live(ui.tree, ui.tree.focus));
    EXPECT_EQ(node_get(ui.tree, ui.tree.focus)->key, 11u);
}

TEST(Input_Loop, KeysAndTextReachAFocusedTextArea) {
    pf::Backend b;
    b.name = "fake";
    Runtime rt;
    rt.backend = &b;
    auto s = std::make_unique<Surface_Ctx>();
    s->surface = pf::Surface(2);
    s->ui = std::make_unique<Ui>();
    Ui& ui = *s->ui;
    rt.surfaces.push_back(std::move(s));
    Document doc = document_make("ab");
    Area_Options opt;
    build_begin(ui);
    Node n = area_build(ui, &doc, opt);
    build_finish(ui);
    layout(ui, {400, 200});
    set_focus(ui, n, false);
    shortcut(ui, "Ctrl+Shift+C", m(5));
    shortcut(ui, "X", m(6));
    auto key = [&](pf::Key k, pf::Mods mods = {}) {
        dispatch_event(rt, pf::Ev_Key{pf::Surface(2), k, 0, true, false, mods});
    };
    key(pf::Key::End);
    dispatch_event(rt, pf::Ev_Text{pf::Surface(2), "c"});
    EXPECT_EQ(document_text(doc), "abc");
    key(pf::Key::X);  // a printing key stays with the area: the shortcut X does not fire
    key(pf::Key::C, {pf::Mod::Ctrl, pf::Mod::Shift});
    EXPECT_EQ(take(ui), std::vector<int>{5});
    key(pf::Key::Backspace);
    EXPECT_EQ(document_text(doc), "ab");
    area_state(ui.tree, n)->readonly = true;
    key(pf::Key::X);
    EXPECT_EQ(take(ui), std::vector<int>{6});  // a read-only area lets it through
}
