// A renderer with the text engine and an open frame but no GPU, for tests of text,
// layout and drawing into the draw list.
#pragma once

#include <gtest/gtest.h>

#include "morrin/draw.hpp"
#include "morrin/renderer.hpp"
#include "morrin/text.hpp"
#include "morrin/widget.hpp"

namespace morrin::testing_text {

struct Cpu_Text {
    Renderer r;
    Window_Target t;
    Widget_Store store;
    explicit Cpu_Text(float scale = 1, std::array<std::uint32_t, 2> size = {400, 300}) {
        EXPECT_TRUE(text_start(r));
        t.sizes = {.fb_size = size,
                   .fb_size_px = {std::uint32_t(float(size[0]) * scale), std::uint32_t(float(size[1]) * scale)},
                   .scale = scale,
                   .alpha_multiplier = 1};
        t.widgets = &store;
        batch_begin(t.batch, t.sizes);
        t.frame_valid = true;
        r.cur = &t;
    }
    ~Cpu_Text() {
        r.cur = nullptr;
        text_stop(r);
    }
    Cpu_Text(const Cpu_Text&) = delete;
    Cpu_Text& operator=(const Cpu_Text&) = delete;
    // A fresh draw list for the next look.
    void clear() {
        batch_begin(t.batch, t.sizes);
        t.overlays.clear();
    }
};

}  // namespace morrin::testing_text
