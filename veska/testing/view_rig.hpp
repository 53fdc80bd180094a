// A runtime with one open window on a fake backend whose view is the test's: builds go
// through the run loop's view pass (build, layout and the upkeep after it).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "veska/input/input.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/run/runtime.hpp"
#include "veska/testing/fake_backend.hpp"
#include "veska/testing/input_helpers.hpp"

namespace vr {

using namespace veska;

struct View_Rig {
    veska_test::Fake f;
    App_Core app;
    Runtime rt;
    std::function<void(Ui&)> view;
    int builds = 0;
    explicit View_Rig(platform::Vec2 size = {400, 300}) {
        app.msg_ops = &msg_ops_of<it::Msg>;
        app.user = this;
        app.view = [](void* user, Ui& ui) {
            View_Rig& r = *static_cast<View_Rig*>(user);
            r.builds++;
            if (r.view) r.view(ui);
        };
        rt.app = &app;
        rt.backend = &f.b;
        rt.mailbox = std::make_shared<Mailbox>();
        auto sc = std::make_unique<Surface_Ctx>();
        sc->surface = platform::Surface(1);
        sc->ui = std::make_unique<Ui>();
        sc->size = size;
        rt.surfaces.push_back(std::move(sc));
    }
    View_Rig(const View_Rig&) = delete;
    View_Rig& operator=(const View_Rig&) = delete;
    Surface_Ctx& sc() { return *rt.surfaces[0]; }
    Ui& ui() { return *sc().ui; }
    Tree& t() { return ui().tree; }
    Input_State& in() { return input_of(ui()); }
    void build() {
        sc().view_wanted = true;
        view_pass(rt);
    }
};

// A View_Rig whose events go through the run loop's dispatch, one turn at a time: the
// events, the after-events work, then a view when one is wanted. Messages stay in the
// Ui's queue, where the test reads them as its application would.
struct Event_Rig : View_Rig {
    explicit Event_Rig(platform::Vec2 size = {640, 400}) : View_Rig(size) {}
    void turn() {
        input_after_events(rt);
        view_pass(rt);
    }
    void key(platform::Key k, platform::Mods mods = {}) {
        dispatch_event(rt, platform::Ev_Key{platform::Surface(1), k, 0, true, false, mods});
        dispatch_event(rt, platform::Ev_Key{platform::Surface(1), k, 0, false, false, mods});
        turn();
    }
    void text(std::string_view s) {
        dispatch_event(rt, platform::Ev_Text{platform::Surface(1), s});
        turn();
    }
    void move(Vec2 p) {
        dispatch_event(rt, platform::Ev_Pointer_Motion{platform::Surface(1), {p.x, p.y}, 0, {}});
        turn();
    }
    void press(Vec2 p, bool down, platform::Mouse_Button b = platform::Mouse_Button::Left) {
        dispatch_event(rt,
                       platform::Ev_Pointer_Button{platform::Surface(1), b, down, {p.x, p.y}, {}, down ? 1u : 2u, 0});
        turn();
    }
    void click(Vec2 p, platform::Mouse_Button b = platform::Mouse_Button::Left) {
        dispatch_event(rt, platform::Ev_Pointer_Motion{platform::Surface(1), {p.x, p.y}, 0, {}});
        dispatch_event(rt, platform::Ev_Pointer_Button{platform::Surface(1), b, true, {p.x, p.y}, {}, 1, 0});
        dispatch_event(rt, platform::Ev_Pointer_Button{platform::Surface(1), b, false, {p.x, p.y}, {}, 2, 0});
        turn();
    }
    std::vector<int> msgs() { return it::take(ui()); }
    Rect abs(Node n) { return node_get(t(), n)->abs; }
    Vec2 centre(Node n) {
        Rect r = abs(n);
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    // The open children of the overlay root.
    std::vector<Node> overlays() {
        std::vector<Node> out;
        for (Node c : vt::children(ui(), t().overlay))
            if (!node_has(t(), c, Node_Flag::Exiting)) out.push_back(c);
        return out;
    }
};

}  // namespace vr
