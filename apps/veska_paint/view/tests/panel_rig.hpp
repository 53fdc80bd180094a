// The paint window on the run loop's view pass, for the side panel's tests: a canvas host, a
// 1600 × 1000 window and a new picture of the given size.
#pragma once

#include <gtest/gtest.h>

#include "apps/veska_paint/core/state.hpp"
#include "veska/testing/view_rig.hpp"

namespace veska_paint {

struct Paint_View_Rig : vr::Event_Rig {
    veska::Canvas_Host host;
    State s;
    Paint_View_Rig(int w, int h) : Event_Rig({1600, 1000}) {
        s.window = {1600, 1000};
        app.msg_ops = &veska::msg_ops_of<Msg>;
        view = [this](veska::Ui& ui) { veska_paint::view(s, veska::Ui_Of<Msg>{&ui}); };
        s.view_size = {800, 600};
        update(s, msg::Gpu_Ready{{&host}});
        EXPECT_TRUE(new_document(s, w, h, gpu::Canvas_Format::RGBA8, false));
    }
};

}  // namespace veska_paint
