// A runtime with one open window on a fake backend whose view is the test's: builds go
// through the run loop's view pass (build, layout and the upkeep after it).
#pragma once

#include <functional>
#include <memory>

#include "veska/input/input.hpp"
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

}  // namespace vr
