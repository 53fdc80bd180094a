// The paint window on the run loop's view pass, for the side panel's tests: a canvas host, a
// window (1600 × 1000 unless said) and a new picture of the given size.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/testing/picture_rig.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/testing/view_rig.hpp"

namespace veska_paint {

struct Paint_View_Rig : vr::Event_Rig {
    veska::Canvas_Host host;
    State s;
    Paint_View_Rig(int w, int h, platform::Vec2 window = {1600, 1000}) : Event_Rig(window) {
        s.window = {window[0], window[1]};
        app.msg_ops = &veska::msg_ops_of<Msg>;
        view = [this](veska::Ui& ui) { veska_paint::view(s, veska::Ui_Of<Msg>{&ui}); };
        s.view_size = {800, 600};
        EXPECT_TRUE(gpu_ready_with_picture(s, host, w, h));
    }
    // The messages the controls queued, taken from the Ui.
    std::vector<Msg> sent() {
        std::vector<Msg> out;
        for (veska::Msg_Box& b : ui().msgs)
            if (Msg* m = veska::msg_get<Msg>(b)) out.push_back(*m);
        ui().msgs.clear();
        return out;
    }
    // Those messages handed to the update step, then a view pass and another for what it
    // brought into sight.
    void deliver() {
        for (Msg& m : sent()) update(s, std::move(m));
        build();
        build();
    }
    // Every text and accessible name shown, the overlays' too.
    std::vector<std::string> texts() { return veska_test::tree_texts(t(), true); }
    bool shows(std::string_view what) {
        const auto all = texts();
        return std::ranges::find(all, what) != all.end();
    }
};

}  // namespace veska_paint
